// Every command of lumetra-cli, in the order --help lists them.
#pragma once

#include <memory>
#include <vector>

#include "cli/commands/command.h"

namespace lumetra {

std::vector<std::unique_ptr<Command>> AllCommands();

}  // namespace lumetra
