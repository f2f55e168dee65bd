// Every command of lumetra-cli, in the order --help lists them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/commands/command.h"

namespace lumetra {

// `version`: the program's, as --version says it.
std::vector<std::unique_ptr<Command>> AllCommands(const std::string& version);

}  // namespace lumetra
