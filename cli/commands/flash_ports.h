// `lumetra-cli flash`: the downloads to its ports, one alone or several at once, then how they
// ended (one download's own lines, or the summary of several).
#pragma once

#include <string>
#include <vector>

#include "cli/commands/flash_command.h"

namespace lumetra {

// Returns the exit status: the download's own when it ran alone, else FleetStatus; or the
// image's, or Usage when the log cannot be opened. `alone`: one port, asked for as one.
// `program`: lumetra-cli as it was run, for the command that retries the failed ports.
int FlashPorts(const std::vector<std::string>& ports, bool alone, const FlashOptions& options,
               const std::string& program);

// The command that flashes `ports` as `options` says: the same image and options.
std::string RetryCommand(const std::string& program, const FlashOptions& options,
                         const std::vector<std::string>& ports);

}  // namespace lumetra
