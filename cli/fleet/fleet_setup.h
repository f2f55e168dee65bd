// What `flash` with several ports and `watch` settle before the first download.
#pragma once

#include <variant>

#include "cli/fleet/fleet.h"

namespace lumetra {

// The fleet's settings: the progress that suits standard error, and the image read once with its
// fingerprint. An image that is refused (or whose SHA-256 is not `expectedSha256`, when given) is
// said as a single download says it; its exit status comes instead.
std::variant<FleetSettings, int> PrepareFleet(const std::string& imagePath,
                                              const std::string& expectedSha256, bool json,
                                              bool quiet);

}  // namespace lumetra
