#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/ports/port_catalog.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"
#include "link/serial_node.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// From a tty's device folder up to the USB device that holds it: the interface sits between
// them (ttyUSB0 -> 1-1:1.0 -> 1-1), and a hub never comes before the device.
constexpr int UsbSearchDepth = 4;

// A file that is missing or unreadable leaves the line empty, so the field reads as not told.
std::string Attribute(const fs::path& folder, const char* name) {
    std::ifstream in(folder / name);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

PortEntry DescribeSerialPort(const std::string& name, const std::string& sysClassTty) {
    PortEntry entry{name, PortKind::BuiltIn};
    std::error_code ec;
    // The link is resolved first, so that parent_path climbs the device tree and not the class
    // folder. A port without a device entry fails here and stays BuiltIn.
    fs::path folder = fs::canonical(fs::path(sysClassTty) / name / "device", ec);
    if (ec) {
        return entry;
    }
    for (int depth = 0; depth < UsbSearchDepth && folder.has_relative_path();
         ++depth, folder = folder.parent_path()) {
        if (fs::exists(folder / "idVendor", ec)) {
            entry.Kind = PortKind::UsbSerial;
            entry.Manufacturer = Attribute(folder, "manufacturer");
            entry.Product = Attribute(folder, "product");
            entry.VendorId = Attribute(folder, "idVendor");
            entry.ProductId = Attribute(folder, "idProduct");
            entry.SerialNumber = Attribute(folder, "serial");
            break;
        }
    }
    return entry;
}

PortEntry DescribeNamedPort(const std::string& port) {
    if (!IsSerialPortName(port)) {
        return {port, PortKind::Pipe};
    }
    const std::optional<SerialNode> node = FindSerialNode(port);
    if (node && node->PseudoTerminal) {
        return {port, PortKind::PseudoTerminal};
    }
    if (!node || node->Tty.empty()) {
        return {port, PortKind::Serial};
    }
    PortEntry entry = DescribeSerialPort(node->Tty, "/sys/class/tty");
    entry.Name = port;
    return entry;
}

bool SamePort(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    if (!IsSerialPortName(a) || !IsSerialPortName(b)) {
        return false;
    }
    const std::optional<SerialNode> first = FindSerialNode(a), second = FindSerialNode(b);
    return first && second && first->Device == second->Device;
}

std::vector<PortEntry> DescribePorts(const TStringList& names) {
    std::vector<PortEntry> entries;
    for (const std::string& name : names) {
        if (IsSerialPortName(name)) {
            entries.push_back(DescribeSerialPort(name, "/sys/class/tty"));
        } else if (PipeIsServed(name)) {
            entries.push_back({name, PortKind::Pipe});
        }
    }
    return entries;
}

bool SameSerialNumber(const std::string& a, const std::string& b) {
    return a == b;
}

}  // namespace lumetra
