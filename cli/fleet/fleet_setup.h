// What `flash` with several ports and `watch` settle before the first download.
#pragma once

#include <variant>

#include "cli/fleet/fleet.h"

namespace lumetra {

// The fleet's settings: the progress that suits standard error, and the image read once. An
// image that is refused is said as a single download says it; its exit status comes instead.
std::variant<FleetSettings, int> PrepareFleet(const std::string& imagePath, bool json, bool quiet);

}  // namespace lumetra
