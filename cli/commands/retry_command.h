// `lumetra-cli flash` after several downloads: the command that tries the failed ones again.
#pragma once

#include <string>
#include <vector>

#include "cli/commands/flash_command.h"
#include "utils/shell_quote.h"

namespace lumetra {

// The command that flashes `ports` as `options` says: the same image and options, a line for
// each shell of the system. `program`: lumetra-cli as it was run.
std::vector<ShellLine> RetryCommand(const std::string& program, const FlashOptions& options,
                                    const std::vector<std::string>& ports);

}  // namespace lumetra
