// What `lumetra-cli ports` prints: the ports as a table or as JSON.
#pragma once

#include <string>
#include <vector>

#include "cli/ports/port_catalog.h"

namespace lumetra {

// One line per port: the name, then its description; for a USB adapter then the --match that
// chooses it, quoted for the shell.
std::string PortTable(const std::vector<PortEntry>& entries);
// The entries as one JSON array; a USB adapter's "match" is its identity for --match.
std::string PortsJson(const std::vector<PortEntry>& entries);

}  // namespace lumetra
