// What `flash` and `watch` settle before the first download.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/fleet/fleet.h"

namespace lumetra {

struct FleetRequest {
    std::string ImagePath, ExpectSha256, LogPath;  // empty: any image, no log
    bool Json = false, Quiet = false;
    // One download alone, shown as one (its bar, its lines without a port); Trace: its bytes
    // too.
    bool Alone = false, Trace = false;
    std::vector<std::string> Ports = {};  // the ports chosen; none yet for watch
};

// The fleet's settings: the progress that suits standard error, the image read once with its
// fingerprint, then the log. A refused image (or one whose SHA-256 is not the one expected) is
// said as a download says it and, with a log, gets a line for each port (one line without a
// port when there is none yet); its exit status comes instead. A log that cannot be opened
// ends it too (Usage).
std::variant<FleetSettings, int> PrepareFleet(const FleetRequest& request);

}  // namespace lumetra
