#include "cli/commands/probe_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cli/commands/job_run.h"
#include "cli/commands/preflight.h"
#include "cli/fleet/fleet_summary.h"
#include "cli/fleet/probe_job.h"
#include "cli/output/download_end.h"
#include "diagnosis/exit_status.h"
#include "utils/json_text.h"
#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

void ProbeCommand::AddOptions(CLI::App& command) {
    command.add_flag("--json", json_,
                     Tr("One JSON object per port on standard output, then one for all of them"));
    command.add_flag("--trace", trace_, Tr("Show every byte sent and received on standard error"));
}

int ProbeCommand::Run(const PortOptions& ports) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> onePortFor;
    if (trace_) {
        onePortFor.push_back(N_("--trace shows the bytes of one port"));
    }
    auto preflight =
        RunPreflight({.Ports = ports, .Json = json_, .Trace = trace_, .OnePortFor = onePortFor});
    if (const int* status = std::get_if<int>(&preflight)) {
        return *status;
    }
    const Preflight& checked = std::get<Preflight>(preflight);
    // Every port at once: a silent one takes three seconds, and none waits for another.
    return RunJob(
        std::make_shared<const ProbeJob>(), checked,
        {.Json = json_, .Trace = trace_, .Summary = [&](const std::vector<DeviceEnd>& ends) {
             const std::size_t answering = static_cast<std::size_t>(
                 std::count_if(ends.begin(), ends.end(),
                               [](const DeviceEnd& end) { return end.Result.Status == Success; }));
             const Saying summary = SaidInBoth([&] {
                 // TRANSLATORS: the form follows {answering}; English says "calculators" in
                 // both.
                 return TrPlural(
                     "{answering} of {count} calculators answer",
                     "{answering} of {count} calculators answer", answering,
                     {{"answering", Number(answering)}, {"count", Number(ends.size())}});
             });
             if (json_) {
                 nlohmann::ordered_json end;
                 end["event"] = "end";
                 end["answer"] = answering;
                 end["ports"] = ends.size();
                 end["status"] = FleetStatus(ends);
                 end["summary"] = summary.English;
                 end["elapsed"] = JsonSeconds(
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                         .count());
                 std::printf("%s\n", JsonLine(end).c_str());
             } else {
                 std::printf("%s\n", TerminalLines(summary.Local).c_str());
             }
             std::fflush(stdout);
         }});
}

}  // namespace lumetra
