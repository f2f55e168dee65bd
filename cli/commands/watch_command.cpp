#include "cli/commands/watch_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "cli/diagnosis/exit_status.h"
#include "cli/fleet/fleet.h"
#include "cli/fleet/fleet_setup.h"
#include "cli/fleet/fleet_summary.h"
#include "cli/interrupts/interrupts.h"
#include "cli/ports/port_catalog.h"
#include "link/io_object.h"
#include "utils/errno_text.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;
// How often the ports are looked at: a new calculator waits a quarter of a second at most to
// be noticed, and a look costs a read of a few folders.
constexpr auto ScanInterval = std::chrono::milliseconds(250);
// A USB adapter's port appears before the calculator behind it is ready to be woken.
constexpr auto Settle = std::chrono::seconds(1);

// The ports `flash --all` would take, now.
std::set<std::string> PresentPorts() {
    const std::vector<std::string> ports = CalculatorPorts(DescribePorts(TIOObject::GetPortList()));
    return {ports.begin(), ports.end()};
}

struct Seen {
    Clock::time_point appeared;
    bool flashed;  // in this appearance
};

struct Tally {
    int done = 0, failed = 0;
    std::string Text(std::size_t running) const {
        return "done " + std::to_string(done) + ", failed " + std::to_string(failed) +
               ", in progress " + std::to_string(running);
    }
};

}  // namespace

std::string WatchCommand::Description() const {
    return "Flash IMAGE into each calculator as its port appears, until Ctrl-C; a port that goes "
           "and comes back is flashed again";
}

void WatchCommand::AddOptions(CLI::App& command) {
    command.add_flag("--include-present", options_.IncludePresent,
                     "Flash the ports there at the start too");
    command.footer(ExitStatusHelp(
        {{Success, "every calculator flashed was sent its image (or none came)"},
         {Usage, "usage: bad arguments, or the log cannot be opened"},
         {ImageProblem},
         {SomeFailed, "some calculators failed; their lines say which"},
         {InternalProblem},
         {Interrupted,
          "an interrupt (143 SIGTERM, 129 SIGHUP) stopped a download: its line says whether "
          "the\nflash was touched"}}));
    command
        .add_option("--log", options_.Log, "Add a JSON line to FILE for each finished calculator")
        ->option_text("FILE");
    command.add_flag("--quiet", options_.Quiet, "No steps, no progress; errors only");
    command.add_flag("--json", options_.Json,
                     "One JSON object per line on standard output, each with its port");
    command.add_option("IMAGE", options_.Image, "The image file (130817 to 131072 bytes)")
        ->required();
}

int WatchCommand::Run(const PortChoice&) {
    auto prepared = PrepareFleet(options_.Image, options_.Json, options_.Quiet);
    if (const int* status = std::get_if<int>(&prepared)) {
        return *status;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
    if (!options_.Log.empty()) {
        log.reset(std::fopen(options_.Log.c_str(), "a"));
        if (!log) {
            std::fprintf(stderr, "error: cannot open %s: %s\n", options_.Log.c_str(),
                         ErrnoText(errno).c_str());
            return Usage;
        }
    }

    CatchInterrupts();
    std::vector<DeviceEnd> all;
    {
        Fleet fleet(std::move(std::get<FleetSettings>(prepared)));
        const bool talk = !options_.Json && !options_.Quiet;
        Tally tally;
        const auto take = [&](std::vector<DeviceEnd> ends) {
            for (DeviceEnd& end : ends) {
                (end.Result.Status == Success ? tally.done : tally.failed) += 1;
                if (talk) {
                    char seconds[32];
                    std::snprintf(seconds, sizeof seconds, "%.1f s", end.Seconds);
                    fleet.Print(end.Port + ": " + end.Result.Outcome + " in " + seconds +
                                (end.Message.empty() ? "" : " (" + end.Message + ")") + "; " +
                                tally.Text(fleet.RunningCount()));
                }
                if (log) {
                    std::fprintf(log.get(), "%s\n", end.Json.c_str());
                    std::fflush(log.get());
                }
                all.push_back(std::move(end));
            }
        };

        std::map<std::string, Seen> seen;
        for (const std::string& port : PresentPorts()) {
            seen[port] = {Clock::now(), !options_.IncludePresent};
        }
        if (talk) {
            fleet.Print("watching for calculators: each new port is flashed once; Ctrl-C ends");
        }
        // The first interrupt ends the watching; the downloads running then end by the rules
        // of an interrupt.
        for (;;) {
            const Interrupts interrupts = PendingInterrupts();
            if (interrupts.CtrlC > 0 || interrupts.StopSignal != 0) {
                break;
            }
            const std::set<std::string> present = PresentPorts();
            std::erase_if(seen, [&](const auto& entry) { return !present.contains(entry.first); });
            const auto now = Clock::now();
            for (const std::string& port : present) {
                seen.try_emplace(port, Seen{now, false});
            }
            for (auto& [port, state] : seen) {
                if (!state.flashed && now - state.appeared >= Settle && fleet.Start(port)) {
                    state.flashed = true;
                }
            }
            take(fleet.TakeEnded(ScanInterval));
        }
        take(fleet.Finish());
        if (talk) {
            fleet.Print("stopped watching: " + tally.Text(0));
        }
    }
    DownloadEnded();
    return FleetStatus(all);
}

}  // namespace lumetra
