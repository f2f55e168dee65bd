// `lumetra-cli flash` with one port.
#pragma once

#include <string>

#include "cli/commands/flash_command.h"

namespace lumetra {

// Returns the exit status.
int FlashOne(const std::string& port, const FlashOptions& options);

}  // namespace lumetra
