// `lumetra-cli flash` with several ports: every download at once, then the summary.
#pragma once

#include <string>
#include <vector>

#include "cli/commands/flash_command.h"
#include "cli/output/shell_quote.h"

namespace lumetra {

// Returns the exit status (FleetStatus, or the image's, or Usage when the log cannot be opened).
// `program`: lumetra-cli as it was run, for the command that retries the failed ports.
int FlashSeveral(const std::vector<std::string>& ports, const FlashOptions& options,
                 const std::string& program);

// The command that flashes `ports` as `options` says: the same image and options, a line for
// each shell of the system.
std::vector<ShellLine> RetryCommand(const std::string& program, const FlashOptions& options,
                                    const std::vector<std::string>& ports);

}  // namespace lumetra
