#include "cli/commands/output_options.h"

#include <CLI/CLI.hpp>

namespace lumetra {

void AddOutputOptions(CLI::App& command, OutputOptions& options) {
    command.add_flag("--trace", options.Trace,
                     "Show every byte sent and received on standard error");
    command.add_flag("--quiet", options.Quiet,
                     "No steps, no progress and no final line; errors only");
    command.add_flag("--json", options.Json,
                     "One JSON object per line on standard output: each step, each page, then "
                     "the outcome with the exit status; errors stay text on standard error");
}

}  // namespace lumetra
