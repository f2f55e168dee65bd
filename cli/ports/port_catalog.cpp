#include "cli/ports/port_catalog.h"

#include <algorithm>

#include "cli/ports/adapter_names.h"
#include "link/pipe_link.h"

namespace lumetra {

PortEntry DescribePort(const std::string& name) {
    return IsSerialPortName(name) ? DescribePorts({name}).front() : PortEntry{name, PortKind::Pipe};
}

std::string Describe(const PortEntry& entry) {
    switch (entry.Kind) {
        case PortKind::UsbSerial: {
            std::string text = "USB serial adapter:";
            for (const std::string* part : {&entry.Manufacturer, &entry.Product}) {
                if (!part->empty()) {
                    text += " " + *part;
                }
            }
            // The device tells nothing of itself: the name it is known by, where it is known.
            if (text.back() == ':') {
                if (const std::string name = AdapterName(entry.VendorId, entry.ProductId);
                    !name.empty()) {
                    text += " " + name;
                }
            }
            if (!entry.VendorId.empty()) {
                text += (text.back() == ':' ? " " : ", ") + entry.VendorId + ":" + entry.ProductId;
            }
            if (!entry.SerialNumber.empty()) {
                text += ", serial " + entry.SerialNumber;
            }
            return text;
        }
        case PortKind::BuiltIn:
            return "built-in serial port";
        case PortKind::Serial:
            return "serial port";
        case PortKind::Pipe:
            return "emulator pipe";
        case PortKind::Bluetooth:
            return "Bluetooth serial port";
    }
    return {};
}

std::vector<std::string> CalculatorPorts(const std::vector<PortEntry>& entries) {
    std::vector<std::string> ports;
    for (const PortEntry& entry : entries) {
        if (entry.Kind == PortKind::UsbSerial || entry.Kind == PortKind::Pipe) {
            ports.push_back(entry.Name);
        }
    }
    return ports;
}

std::optional<std::string> ChooseDefaultPort(const std::vector<PortEntry>& entries) {
    std::vector<const PortEntry*> likely;
    for (const PortEntry& entry : entries) {
        if (entry.Kind == PortKind::UsbSerial || entry.Kind == PortKind::Pipe) {
            likely.push_back(&entry);
        }
    }
    if (likely.size() == 1) {
        return likely.front()->Name;
    }
    if (likely.empty() && entries.size() == 1 && entries.front().Kind != PortKind::Bluetooth) {
        return entries.front().Name;
    }
    return std::nullopt;
}

}  // namespace lumetra
