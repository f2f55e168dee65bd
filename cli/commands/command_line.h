// lumetra-cli's command line: parses it, finds the ports of the command it names, runs that
// command, and turns every failure into its exit status. Nothing ends in std::terminate: a
// failure of lumetra-cli itself (no memory, a thread that cannot start) is "error: ..." and
// InternalProblem.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/commands/command.h"

namespace lumetra {

// `version`: what --version prints.
int RunCommandLine(const std::vector<std::unique_ptr<Command>>& commands,
                   const std::string& version, int argc, const char* const* argv);

}  // namespace lumetra
