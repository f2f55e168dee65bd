// Choosing adapters by what they are: VID:PID[:SERIAL], as `lumetra-cli ports` shows it and
// --match and $LUMETRA_MATCH take it. Only USB adapters have an identity; a built-in port or an
// emulator pipe matches nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/ports/port_catalog.h"

namespace lumetra {

struct PortMatch {
    std::string VendorId, ProductId;  // four hex digits each, lower case
    std::string Serial;               // empty or "*": any serial number
};

// "0403:6001", "0403:6001:A6008isP", "0403:6001:*"; nothing for anything else (the serial is
// the rest of the text after the second colon, as the device tells it).
std::optional<PortMatch> ParsePortMatch(const std::string& text);

// $LUMETRA_MATCH: identities separated by spaces or commas. Within single or double quotes
// spaces and commas are the serial number's own, and a backslash keeps the next character as
// it is: "0403:6001:'A1 B,2' 1a86:7523". Nothing when a quote is left open.
std::optional<std::vector<std::string>> SplitMatchList(const std::string& text);

// "0403:6001:A6008isP" (or "0403:6001" for an adapter without a serial number); empty for a
// port that is not a USB adapter.
std::string Identity(const PortEntry& entry);

// The identity of the port a download is about to use (ttyUSB0, /dev/ttyUSB0, a link to it,
// COM3); empty for an emulator pipe or a port the system says nothing about.
std::string PortIdentity(const std::string& port);

bool Matches(const PortEntry& entry, const std::vector<PortMatch>& matches);

// The names of the entries that match, in the list's order.
std::vector<std::string> MatchingPorts(const std::vector<PortEntry>& entries,
                                       const std::vector<PortMatch>& matches);

}  // namespace lumetra
