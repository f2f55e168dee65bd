#include "cli/ports/port_match.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace lumetra {

namespace {

bool IsHexId(const std::string& text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(),
                                           [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<PortMatch> ParsePortMatch(const std::string& text) {
    const std::size_t first = text.find(':');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t second = text.find(':', first + 1);
    // Without a second colon `second` is npos and the length stays huge, so substr takes all that
    // is left: "0403:6001" gives "0403" and "6001".
    PortMatch match{text.substr(0, first), text.substr(first + 1, second - first - 1), ""};
    if (second != std::string::npos) {
        match.Serial = text.substr(second + 1);
        // "0403:6001:" is refused; any serial number is asked for by "*" or by leaving the second
        // colon out.
        if (match.Serial.empty()) {
            return std::nullopt;
        }
    }
    if (!IsHexId(match.VendorId) || !IsHexId(match.ProductId)) {
        return std::nullopt;
    }
    match.VendorId = Lower(match.VendorId);
    match.ProductId = Lower(match.ProductId);
    if (match.Serial == "*") {
        match.Serial.clear();
    }
    return match;
}

std::optional<std::vector<std::string>> SplitMatchList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    bool inItem = false;  // an item may be all quotes: '' is an empty one
    char quote = 0;       // the quote that is open, if any
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                item += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inItem = true;
        } else if (c == '\\' && at + 1 < text.size()) {
            item += text[++at];
            inItem = true;
        } else if (c == ' ' || c == ',' || c == '\t' || c == '\n') {
            if (inItem) {
                items.push_back(std::exchange(item, {}));
                inItem = false;
            }
        } else {
            item += c;
            inItem = true;
        }
    }
    if (quote != 0) {
        return std::nullopt;
    }
    if (inItem) {
        items.push_back(item);
    }
    return items;
}

std::string Identity(const PortEntry& entry) {
    if (entry.Kind != PortKind::UsbSerial || entry.VendorId.empty()) {
        return "";
    }
    std::string identity = Lower(entry.VendorId) + ":" + Lower(entry.ProductId);
    if (!entry.SerialNumber.empty()) {
        identity += ":" + entry.SerialNumber;
    }
    return identity;
}

std::string PortIdentity(const std::string& port) {
    return Identity(DescribeNamedPort(port));
}

bool Matches(const PortEntry& entry, const std::vector<PortMatch>& matches) {
    if (entry.Kind != PortKind::UsbSerial) {
        return false;
    }
    return std::any_of(matches.begin(), matches.end(), [&](const PortMatch& match) {
        return Lower(entry.VendorId) == match.VendorId &&
               Lower(entry.ProductId) == match.ProductId &&
               (match.Serial.empty() || SameSerialNumber(entry.SerialNumber, match.Serial));
    });
}

std::vector<std::string> MatchingPorts(const std::vector<PortEntry>& entries,
                                       const std::vector<PortMatch>& matches) {
    std::vector<std::string> ports;
    for (const PortEntry& entry : entries) {
        if (Matches(entry, matches)) {
            ports.push_back(entry.Name);
        }
    }
    return ports;
}

}  // namespace lumetra
