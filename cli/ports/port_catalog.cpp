#include "cli/ports/port_catalog.h"

#include <algorithm>

#include "cli/ports/adapter_names.h"
#include "link/pipe_link.h"
#include "utils/translate.h"

namespace lumetra {

std::string Describe(const PortEntry& entry) {
    switch (entry.Kind) {
        case PortKind::UsbSerial: {
            // TRANSLATORS: followed by the adapter's maker, product, VID:PID and serial number.
            std::string text = Tr("USB serial adapter:");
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
                text += Tr(", serial {serial}", {{"serial", entry.SerialNumber}});
            }
            return text;
        }
        case PortKind::BuiltIn:
            return Tr("built-in serial port");
        case PortKind::Serial:
            return Tr("serial port");
        case PortKind::Pipe:
            return Tr("emulator pipe");
        case PortKind::Bluetooth:
            return Tr("Bluetooth serial port");
        case PortKind::PseudoTerminal:
            return Tr("pseudo-terminal");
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
    const std::vector<std::string> likely = CalculatorPorts(entries);
    if (likely.size() != 1) {
        return std::nullopt;
    }
    return likely.front();
}

}  // namespace lumetra
