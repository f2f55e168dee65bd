// `lumetra-cli watch`: each calculator flashed as it is plugged in.
#pragma once

#include "cli/commands/command.h"

namespace lumetra {

struct WatchOptions {
    std::string Image, Log;  // Log: a file that takes each finished device as a JSON line
    std::string ExpectSha256;
    bool IncludePresent = false, Json = false, Quiet = false;
};

// Waits for USB serial ports and emulator pipes that appear, flashes each once it has settled,
// and goes on until an interrupt; a port that goes and comes back is flashed again. Ports there
// at the start are left alone unless IncludePresent. Its exit status is FleetStatus of every
// download, or the image's, or Usage when the log cannot be opened.
class WatchCommand : public Command {
  public:
    std::string Name() const override { return "watch"; }
    std::string Description() const override;
    PortNeed Ports() const override { return PortNeed::Watched; }
    void AddOptions(CLI::App& command) override;
    int Run(const PortOptions& ports) override;

  private:
    WatchOptions options_;
};

}  // namespace lumetra
