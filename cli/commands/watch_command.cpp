#include "cli/commands/watch_command.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "cli/commands/preflight.h"
#include "cli/commands/record_options.h"
#include "cli/fleet/download_job.h"
#include "cli/fleet/fleet.h"
#include "cli/fleet/fleet_summary.h"
#include "cli/interrupts/interrupts.h"
#include "cli/ports/port_catalog.h"
#include "cli/ports/port_match.h"
#include "diagnosis/exit_status.h"
#include "link/io_object.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;
// How often the ports are looked at: a new calculator waits a quarter of a second at most to
// be noticed, and a look costs a read of a few folders.
constexpr auto ScanInterval = std::chrono::milliseconds(250);
// A USB adapter's port appears before the calculator behind it is ready to be woken.
constexpr auto Settle = std::chrono::seconds(1);

// The ports `flash --all` would take, now, with the same --match.
std::set<std::string> PresentPorts(const std::vector<PortMatch>& matches) {
    const std::vector<PortEntry> entries = DescribePorts(TIOObject::GetPortList());
    const std::vector<std::string> ports =
        matches.empty() ? CalculatorPorts(entries) : MatchingPorts(entries, matches);
    return {ports.begin(), ports.end()};
}

// Lives as long as the port stays present. Losing the port drops the entry, which is what makes a
// returning port due again.
struct Seen {
    Clock::time_point appeared;
    bool flashed;  // in this appearance
};

struct Tally {
    int done = 0, failed = 0;
    std::string Text(std::size_t running) const {
        return Tr(
            "done {done}, failed {failed}, in progress {running}",
            {{"done", Number(done)}, {"failed", Number(failed)}, {"running", Number(running)}});
    }
};

}  // namespace

std::string WatchCommand::Description() const {
    return Tr(
        "Flash IMAGE into each calculator as its port appears, until Ctrl-C; a port that "
        "goes and comes back is flashed again");
}

void WatchCommand::AddOptions(CLI::App& command) {
    command.add_flag("--include-present", options_.IncludePresent,
                     Tr("Flash the ports there at the start too"));
    AddRecordOptions(command, options_.ExpectSha256, options_.Log);
    command.add_flag("--quiet", options_.Quiet,
                     Tr("No steps, no progress: one line per finished calculator, and errors"));
    command.add_flag("--json", options_.Json,
                     Tr("One JSON object per line on standard output, each with its port"));
    command
        .add_option(TrIn("placeholder", "IMAGE"), options_.Image,
                    Tr("The image file (130817 to 131072 bytes)"))
        ->required();
}

int WatchCommand::Run(const PortOptions& portOptions) {
    auto preflight = RunPreflight({.Ports = portOptions,
                                   .Json = options_.Json,
                                   .Quiet = options_.Quiet,
                                   .ImagePath = options_.Image,
                                   .ExpectSha256 = options_.ExpectSha256,
                                   .LogPath = options_.Log});
    if (const int* status = std::get_if<int>(&preflight)) {
        return *status;
    }
    const Preflight& checked = std::get<Preflight>(preflight);
    const PortChoice& ports = checked.Ports;
    const std::string& sha256 = checked.Image.Sha256;
    FleetSettings settings{.Job = std::make_shared<const DownloadJob>(
                               options_.Image, checked.Image.Bytes, sha256, false),
                           .Progress = checked.Progress,
                           .Json = options_.Json,
                           .Quiet = options_.Quiet,
                           .Log = checked.Log};
    // The live progress belongs to a terminal. Elsewhere, and with --quiet, a station's journal:
    // one line per finished calculator, with the lines that name a failure's cause below it.
    settings.Journal = settings.Progress == ProgressMode::Lines || options_.Quiet;
    const bool journal = settings.Journal;

    // A station runs for weeks: each end counts towards the status and is let go.
    int status = Success;
    {
        Fleet fleet(std::move(settings));
        const bool talk = !options_.Json && !options_.Quiet;
        Tally tally;
        const auto take = [&](std::vector<DeviceEnd> ends) {
            for (const DeviceEnd& end : ends) {
                (end.Result.Status == Success ? tally.done : tally.failed) += 1;
                if (!options_.Json) {
                    // One whole line per calculator, as a station's journal keeps it.
                    const TextArguments said = {
                        {"port", end.Port},
                        {"outcome", end.Result.Outcome},
                        {"seconds", Decimal(end.Seconds)},
                        {"message", end.Message},
                        {"identity", end.Identity.empty() ? "-" : end.Identity},
                        {"sha256", sha256},
                        {"tally", tally.Text(fleet.RunningCount())}};
                    // TRANSLATORS: {outcome} is the outcome's name as --json gives it ("sent",
                    // "monitor", ...); {tally}: "done 3, failed 1, in progress 2".
                    fleet.Print(end.Message.empty()
                                    ? Tr("{port}: {outcome} in {seconds} s; identity {identity}, "
                                         "sha256 {sha256}; {tally}",
                                         said)
                                    : Tr("{port}: {outcome} in {seconds} s ({message}); identity "
                                         "{identity}, sha256 {sha256}; {tally}",
                                         said));
                }
                if (journal) {
                    // The download's own message is in the line above.
                    const std::string error = Tr("error: {message}", {{"message", end.Message}});
                    for (const Saying& line : end.Said) {
                        if (line.Local != end.Message && line.Local != error) {
                            fleet.Print(end.Port + ": " + line.Local);
                        }
                    }
                }
                status = FleetStatus(status, end);
            }
        };

        std::map<std::string, Seen> seen;
        for (const std::string& port : PresentPorts(ports.Matches)) {
            seen[port] = {Clock::now(), !options_.IncludePresent};
        }
        if (talk) {
            fleet.Print(Tr("watching for calculators: each new port is flashed once; Ctrl-C ends"));
        }
        // The first interrupt ends the watching; the downloads running then end by the rules
        // of an interrupt.
        for (;;) {
            const Interrupts interrupts = PendingInterrupts();
            if (interrupts.CtrlC > 0 || interrupts.StopSignal != 0) {
                break;
            }
            const std::set<std::string> present = PresentPorts(ports.Matches);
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
            fleet.Print(Tr("stopped watching: {tally}", {{"tally", tally.Text(0)}}));
        }
    }
    DownloadEnded();
    return status;
}

}  // namespace lumetra
