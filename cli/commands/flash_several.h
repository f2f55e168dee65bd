// `lumetra-cli flash` with several ports: every download at once, then the summary.
#pragma once

#include <string>
#include <vector>

namespace lumetra {

// Returns the exit status (FleetStatus, or the image's).
int FlashSeveral(const std::vector<std::string>& ports, const std::string& imagePath, bool json,
                 bool quiet);

}  // namespace lumetra
