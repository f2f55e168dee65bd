#include "cli/commands/verify_command.h"

#include <CLI/CLI.hpp>

#include "cli/commands/job_run.h"
#include "cli/commands/preflight.h"
#include "cli/commands/record_options.h"
#include "cli/fleet/verify_job.h"
#include "diagnosis/exit_status.h"

namespace lumetra {

void VerifyCommand::AddOptions(CLI::App& command) {
    AddOutputOptions(command, options_);
    AddRecordOptions(command, expectSha256_, log_);
    command.add_option("IMAGE", image_, "The image file (130817 to 131072 bytes)")->required();
}

int VerifyCommand::Run(const PortOptions& ports) {
    auto preflight = RunPreflight({.Ports = ports,
                                   .Json = options_.Json,
                                   .Quiet = options_.Quiet,
                                   .Trace = options_.Trace,
                                   .OnePortFor = {"verify compares the flash of one calculator"},
                                   .ImagePath = image_,
                                   .ExpectSha256 = expectSha256_,
                                   .LogPath = log_});
    if (const int* status = std::get_if<int>(&preflight)) {
        return *status;
    }
    const Preflight& checked = std::get<Preflight>(preflight);
    return RunJob(std::make_shared<const VerifyJob>(image_, checked.Image), checked,
                  {.Json = options_.Json, .Quiet = options_.Quiet, .Trace = options_.Trace});
}

}  // namespace lumetra
