#include "cli/output/port_listing.h"

#include <algorithm>

#include "cli/ports/port_match.h"
#include "utils/json_text.h"
#include "utils/shell_quote.h"
#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

std::string PortTable(const std::vector<PortEntry>& entries) {
    std::size_t width = 0;
    for (const PortEntry& entry : entries) {
        width = std::max(width, entry.Name.size());
    }
    std::string table;
    for (const PortEntry& entry : entries) {
        const std::string identity = Identity(entry);
        // The names, maker and product are the device's or a person's: shown, never obeyed.
        table += TerminalText(entry.Name + std::string(width - entry.Name.size() + 2, ' ') +
                              Describe(entry) +
                              (identity.empty() ? "" : "  --match " + ShellWord(identity))) +
                 "\n";
    }
    return table;
}

std::string PortsJson(const std::vector<PortEntry>& entries) {
    static const char* const kinds[] = {"usb",  "built-in",  "serial",
                                        "pipe", "bluetooth", "pseudo-terminal"};
    // What a script reads: English in every language.
    const SpeakingIn english{Language()};
    std::string json = "[";
    for (const PortEntry& entry : entries) {
        json += json.size() > 1 ? "," : "";
        json += "{\"port\":" + JsonQuote(entry.Name) + ",\"kind\":\"" +
                kinds[static_cast<int>(entry.Kind)] +
                "\",\"description\":" + JsonQuote(Describe(entry));
        if (entry.Kind == PortKind::UsbSerial) {
            json += ",\"manufacturer\":" + JsonQuote(entry.Manufacturer) +
                    ",\"product\":" + JsonQuote(entry.Product) +
                    ",\"vid\":" + JsonQuote(entry.VendorId) +
                    ",\"pid\":" + JsonQuote(entry.ProductId) +
                    ",\"serial\":" + JsonQuote(entry.SerialNumber) +
                    ",\"match\":" + JsonQuote(Identity(entry));
        }
        json += "}";
    }
    return json + "]";
}

}  // namespace lumetra
