/*
 * Turns port names into described entries, shows them as a table or JSON, and picks ports from
 * them. DescribePorts makes the entries and the other functions only read them. Describe words an
 * entry for both outputs. USB adapters and emulator pipes count as likely choices; a port of
 * another kind is chosen only when it is the sole entry.
 */
#include "cli/port_catalog.h"

#include <algorithm>

#include "cli/json_text.h"
#include "link/pipe_link.h"

namespace lumetra {

std::vector<PortEntry> DescribePorts(const TStringList& names) {
    std::vector<PortEntry> entries;
    for (const std::string& name : names) {
        // A name that is neither a serial port nor a pipe being served is left out, so the result
        // can be shorter than `names`.
        if (IsSerialPortName(name)) {
            entries.push_back(DescribeSerialPort(name, "/sys/class/tty"));
        } else if (PipeIsServed(name)) {
            entries.push_back({name, PortKind::Pipe});
        }
    }
    return entries;
}

// An adapter with every field set reads "USB serial adapter: Maker Cable, 1234:abcd, serial 42";
// empty fields leave no gap or stray comma.
std::string Describe(const PortEntry& entry) {
    switch (entry.Kind) {
        case PortKind::UsbSerial: {
            std::string text = "USB serial adapter:";
            for (const std::string* part : {&entry.Manufacturer, &entry.Product}) {
                if (!part->empty()) {
                    text += " " + *part;
                }
            }
            if (!entry.VendorId.empty()) {
                // The text still ends in the colon when maker and product are both empty, and then
                // a space is enough before the IDs.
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
    }
    // A kind without a case above gets an empty description.
    return {};
}

std::string PortTable(const std::vector<PortEntry>& entries) {
    std::size_t width = 0;
    for (const PortEntry& entry : entries) {
        width = std::max(width, entry.Name.size());
    }
    std::string table;
    for (const PortEntry& entry : entries) {
        // Beside ttyUSB0, ttyS0 gets four spaces, so that the descriptions start in one column.
        table +=
            entry.Name + std::string(width - entry.Name.size() + 2, ' ') + Describe(entry) + "\n";
    }
    return table;
}

std::string PortsJson(const std::vector<PortEntry>& entries) {
    // The value of PortKind is the index, which ties this order to the enumeration's.
    static const char* const kinds[] = {"usb", "built-in", "serial", "pipe"};
    std::string json = "[";
    for (const PortEntry& entry : entries) {
        json += json.size() > 1 ? "," : "";
        json += "{\"port\":" + JsonQuote(entry.Name) + ",\"kind\":\"" +
                kinds[static_cast<int>(entry.Kind)] +
                "\",\"description\":" + JsonQuote(Describe(entry));
        // Other kinds lack these keys altogether, while an adapter's unknown values are written as
        // empty strings.
        if (entry.Kind == PortKind::UsbSerial) {
            json += ",\"manufacturer\":" + JsonQuote(entry.Manufacturer) +
                    ",\"product\":" + JsonQuote(entry.Product) +
                    ",\"vid\":" + JsonQuote(entry.VendorId) +
                    ",\"pid\":" + JsonQuote(entry.ProductId) +
                    ",\"serial\":" + JsonQuote(entry.SerialNumber);
        }
        json += "}";
    }
    return json + "]";
}

// Keeps the order of the entries. A lone built-in port is not listed here, although
// ChooseDefaultPort would take it.
std::vector<std::string> CalculatorPorts(const std::vector<PortEntry>& entries) {
    std::vector<std::string> ports;
    for (const PortEntry& entry : entries) {
        if (entry.Kind == PortKind::UsbSerial || entry.Kind == PortKind::Pipe) {
            ports.push_back(entry.Name);
        }
    }
    return ports;
}

// Gives a port only when the choice is clear: one USB adapter among three built-in ports is taken,
// but two adapters give nullopt.
std::optional<std::string> ChooseDefaultPort(const std::vector<PortEntry>& entries) {
    // Points into `entries`, which outlives the call, so no entry is copied.
    std::vector<const PortEntry*> likely;
    for (const PortEntry& entry : entries) {
        if (entry.Kind == PortKind::UsbSerial || entry.Kind == PortKind::Pipe) {
            likely.push_back(&entry);
        }
    }
    if (likely.size() == 1) {
        return likely.front()->Name;
    }
    // Applies only without a likely port; two built-in ports give no choice.
    if (likely.empty() && entries.size() == 1) {
        return entries.front().Name;
    }
    return std::nullopt;
}

}  // namespace lumetra
