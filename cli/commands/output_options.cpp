#include "cli/commands/output_options.h"

#include <CLI/CLI.hpp>
#include "utils/translate.h"

namespace lumetra {

void AddOutputOptions(CLI::App& command, OutputOptions& options) {
    command.add_flag("--trace", options.Trace,
                     Tr("Show every byte sent and received on standard error"));
    command.add_flag("--quiet", options.Quiet,
                     Tr("No steps, no progress and no final line; errors only"));
    command.add_flag("--json", options.Json,
                     Tr("One JSON object per line on standard output: each step, each page, "
                        "then the outcome with the exit status; errors stay text on standard "
                        "error"));
}

void AddWordsFlag(CLI::App& command, bool& words) {
    command.add_flag("--words", words,
                     Tr("Read word by word through the boot monitor's read-word alone (about "
                        "46 s), without uploading our reading program"));
}

}  // namespace lumetra
