// What `lumetra-cli doctor` found, a line each: what it looked at, what it saw and, for a
// problem, what to do about it. Looking changes nothing on the system.
#pragma once

#include <string>
#include <vector>

#include "cli/ports/port_catalog.h"

namespace lumetra {

struct Finding {
    std::string Subject;  // "lumetra-cli", "system", "ttyUSB0", "image", "ModemManager"
    std::string Line;     // what was seen; for a problem, and what to do
    bool Problem = false;
    // Seen, and said as information: what would be a problem on a port that is never used
    // unless named.
    bool Note = false;
};

// The program, the system and its kernel.
std::vector<Finding> SystemFindings(const std::string& version);
// One port, as `ports` described it: what it is, its driver and USB identity, its timing,
// whether this user may open it and whether another program holds it.
std::vector<Finding> PortFindings(const PortEntry& entry);
// A port of the list, unnamed: PortFindings, where a port that is never chosen unless named (a
// built-in one, a Bluetooth one, a pseudo-terminal) has information instead of problems.
std::vector<Finding> ListedPortFindings(const PortEntry& entry);
// Programs that take new serial ports for themselves while they run.
std::vector<Finding> GrabberFindings();
// The image: its size against what the loader takes, and its SHA-256.
std::vector<Finding> ImageFindings(const std::string& path);

}  // namespace lumetra
