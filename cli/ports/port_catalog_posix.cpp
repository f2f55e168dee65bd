#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "cli/ports/port_catalog.h"
#include "link/pipe_link.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// From a tty's device folder up to the USB device that holds it: the interface sits between
// them (ttyUSB0 -> 1-1:1.0 -> 1-1), and a hub never comes before the device.
constexpr int UsbSearchDepth = 4;
// The socket is listening (__SO_ACCEPTCON) in the flags column of /proc/net/unix.
constexpr unsigned long Listening = 0x10000;

std::string Attribute(const fs::path& folder, const char* name) {
    std::ifstream in(folder / name);
    std::string line;
    std::getline(in, line);
    return line;
}

bool SameNode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

PortEntry DescribeSerialPort(const std::string& name, const std::string& sysClassTty) {
    PortEntry entry{name, PortKind::BuiltIn};
    std::error_code ec;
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

bool PipeIsServed(const std::string& name) {
    struct stat pipe {};
    if (::lstat((PipeDirectory() + "/" + name).c_str(), &pipe) != 0 || !S_ISSOCK(pipe.st_mode)) {
        return false;
    }
    std::ifstream sockets("/proc/net/unix");
    if (!sockets) {
        return true;
    }
    std::string line;
    std::getline(sockets, line);  // the column titles
    while (std::getline(sockets, line)) {
        // Num RefCount Protocol Flags Type St Inode Path; the path is the rest of the line.
        std::istringstream fields(line);
        std::string number, references, protocol, type, state, inode;
        unsigned long flags = 0;
        fields >> number >> references >> protocol >> std::hex >> flags >> type >> state >> inode;
        std::string path;
        std::getline(fields >> std::ws, path);
        if ((flags & Listening) == 0 || fs::path(path).filename() != name) {
            continue;
        }
        struct stat bound {};
        if (::lstat(path.c_str(), &bound) == 0 && SameNode(bound, pipe)) {
            return true;
        }
    }
    return false;
}

}  // namespace lumetra
