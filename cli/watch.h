// `lumetra-cli watch`: each calculator flashed as it is plugged in.
#pragma once

#include <string>

namespace lumetra {

struct WatchOptions {
    std::string Image, Log;  // Log: a file that takes each finished device as a JSON line
    bool IncludePresent = false, Json = false, Quiet = false;
};

// Waits for USB serial ports and emulator pipes that appear, flashes each once it has settled,
// and goes on until an interrupt; a port that goes and comes back is flashed again. Ports there
// at the start are left alone unless IncludePresent. Returns the exit status (FleetStatus of
// every download, or the image's, or Usage when the log cannot be opened).
int Watch(const WatchOptions& options);

}  // namespace lumetra
