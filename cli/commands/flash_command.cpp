#include "cli/commands/flash_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands/job_run.h"
#include "cli/commands/record_options.h"
#include "cli/commands/retry_command.h"
#include "cli/fleet/download_job.h"
#include "cli/fleet/fleet_summary.h"
#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

void FlashCommand::AddOptions(CLI::App& command) {
    AddOutputOptions(command, options_.Output);
    AddRecordOptions(command, options_.ExpectSha256, options_.Log);
    command
        .add_option("--backup", options_.Backup,
                    Tr("Read the flash into FILE first, in the same session; the image is "
                       "written only once FILE holds the whole flash"))
        // TRANSLATORS: the help's name of a file argument, in capitals; the help's texts name it
        // so ("replace FILE when it exists").
        ->option_text(TrIn("placeholder", "FILE"));
    command.add_flag("--force", options_.Force, Tr("With --backup: replace FILE when it exists"));
    command
        .add_option(TrIn("placeholder", "IMAGE"), options_.Image,
                    Tr("The image file (130817 to 131072 bytes)"))
        ->required();
    command_ = &command;
}

int FlashCommand::Run(const PortOptions& ports) {
    const OutputOptions& output = options_.Output;
    std::vector<std::string> onePortFor;
    if (!options_.Backup.empty()) {
        onePortFor.push_back(N_("--backup keeps the flash of one calculator"));
    }
    if (output.Trace) {
        onePortFor.push_back(N_("--trace shows the bytes of one port"));
    }
    auto preflight = RunPreflight({.Ports = ports,
                                   .Json = output.Json,
                                   .Quiet = output.Quiet,
                                   .Trace = output.Trace,
                                   .OnePortFor = onePortFor,
                                   .ImagePath = options_.Image,
                                   .ExpectSha256 = options_.ExpectSha256,
                                   .Destination = options_.Backup,
                                   .Replace = options_.Force,
                                   .LogPath = options_.Log});
    if (const int* status = std::get_if<int>(&preflight)) {
        return *status;
    }
    const Preflight& checked = std::get<Preflight>(preflight);
    const std::string program = command_->get_parent()->get_name();
    auto job = std::make_shared<const DownloadJob>(options_.Image, checked.Image.Bytes,
                                                   checked.Image.Sha256, checked.Alone,
                                                   checked.Destination);
    return RunJob(
        std::move(job), checked,
        {.Json = output.Json,
         .Quiet = output.Quiet,
         .Trace = output.Trace,
         .Summary = [&](const std::vector<DeviceEnd>& ends) {
             if (output.Json || output.Quiet) {
                 return;
             }
             const std::vector<std::string> failed = FailedPorts(ends);
             const std::string retry =
                 failed.empty() ? "" : RetryAdvice(ends, RetryCommand(program, options_, failed));
             std::printf("%s",
                         TerminalLines(FleetSummary(ends, checked.Image.Sha256) + retry).c_str());
             std::fflush(stdout);
         }});
}

}  // namespace lumetra
