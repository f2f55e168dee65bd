#include "cli/commands/verify_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "cli/commands/job_run.h"
#include "cli/commands/preflight.h"
#include "cli/commands/record_options.h"
#include "cli/fleet/fleet_summary.h"
#include "cli/fleet/verify_job.h"
#include "diagnosis/exit_status.h"
#include "utils/json_text.h"
#include "utils/translate.h"

namespace lumetra {

void VerifyCommand::AddOptions(CLI::App& command) {
    AddOutputOptions(command, options_);
    AddRecordOptions(command, expectSha256_, log_);
    AddWordsFlag(command, words_);
    command
        .add_option(TrIn("placeholder", "IMAGE"), image_,
                    Tr("The image file (130817 to 131072 bytes)"))
        ->required();
}

std::vector<std::string> VerifyCommand::OnePortFor() const {
    if (options_.Trace) {
        return {N_("--trace shows the bytes of one port")};
    }
    return {};
}

int VerifyCommand::Run(const PortOptions& ports) {
    auto preflight = RunPreflight({.Ports = ports,
                                   .Json = options_.Json,
                                   .Quiet = options_.Quiet,
                                   .Trace = options_.Trace,
                                   .OnePortFor = OnePortFor(),
                                   .ImagePath = image_,
                                   .ExpectSha256 = expectSha256_,
                                   .LogPath = log_});
    if (const int* status = std::get_if<int>(&preflight)) {
        return *status;
    }
    const Preflight& checked = std::get<Preflight>(preflight);
    // Every port at once, a classroom in the time of one calculator.
    return RunJob(std::make_shared<const VerifyJob>(image_, checked.Image, words_), checked,
                  {.Json = options_.Json,
                   .Quiet = options_.Quiet,
                   .Trace = options_.Trace,
                   .Summary = [&](const std::vector<DeviceEnd>& ends) {
                       const std::size_t holding = static_cast<std::size_t>(std::count_if(
                           ends.begin(), ends.end(),
                           [](const DeviceEnd& end) { return end.Result.Status == Success; }));
                       const Saying summary = SaidInBoth([&] {
                           // TRANSLATORS: the form follows {holding}; English says
                           // "calculators" in both.
                           return TrPlural("{holding} of {count} calculators hold {image}",
                                           "{holding} of {count} calculators hold {image}", holding,
                                           {{"holding", Number(holding)},
                                            {"count", Number(ends.size())},
                                            {"image", image_}});
                       });
                       if (options_.Json) {
                           nlohmann::ordered_json end;
                           end["event"] = "end";
                           end["hold"] = holding;
                           end["ports"] = ends.size();
                           end["status"] = FleetStatus(ends);
                           end["sha256"] = checked.Image.Sha256;
                           end["summary"] = summary.English;
                           std::printf("%s\n", JsonLine(end).c_str());
                       } else if (!options_.Quiet) {
                           std::printf("%s\n", summary.Local.c_str());
                       }
                       std::fflush(stdout);
                   }});
}

}  // namespace lumetra
