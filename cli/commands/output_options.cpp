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

void AddWordsFlag(CLI::App& command, bool& words) {
    command.add_flag("--words", words,
                     "Read word by word through the boot monitor's read-word alone (about 46 s), "
                     "without uploading our reading program");
}

}  // namespace lumetra
