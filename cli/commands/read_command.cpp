#include "cli/commands/read_command.h"

#include <CLI/CLI.hpp>

#include "cli/commands/job_run.h"
#include "cli/commands/preflight.h"
#include "cli/fleet/read_job.h"
#include "diagnosis/exit_status.h"
#include "utils/translate.h"

namespace lumetra {

void ReadCommand::AddOptions(CLI::App& command) {
    AddOutputOptions(command, options_);
    command.add_flag("--force", force_, Tr("Replace FILE when it exists"));
    AddWordsFlag(command, words_);
    command
        .add_option("--log", log_,
                    Tr("Add a JSON line to LOG when the read ends (version, system, port, "
                       "identity, outcome, SHA-256)"))
        // TRANSLATORS: the help's name of the log file, in capitals, as its text names it.
        ->option_text(TrIn("placeholder", "LOG"));
    command
        .add_option(TrIn("placeholder", "FILE"), file_,
                    Tr("Where the flash goes: {bytes} bytes, written whole or not at all",
                       {{"bytes", Number(131072)}}))
        ->required();
}

int ReadCommand::Run(const PortOptions& ports) {
    auto preflight = RunPreflight({.Ports = ports,
                                   .Json = options_.Json,
                                   .Quiet = options_.Quiet,
                                   .Trace = options_.Trace,
                                   .OnePortFor = {N_("read takes the flash of one calculator")},
                                   .Destination = file_,
                                   .Replace = force_,
                                   .LogPath = log_});
    if (const int* status = std::get_if<int>(&preflight)) {
        return *status;
    }
    const Preflight& checked = std::get<Preflight>(preflight);
    return RunJob(std::make_shared<const ReadJob>(checked.Destination, words_), checked,
                  {.Json = options_.Json, .Quiet = options_.Quiet, .Trace = options_.Trace});
}

}  // namespace lumetra
