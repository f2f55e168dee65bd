/*
 * Flashes calculators as their ports turn up, until an interrupt. One loop looks at the ports
 * present, keeps a Seen entry for each, starts a Fleet download for a port that has stayed long
 * enough, then collects the downloads that have ended. Those ends go through the take lambda,
 * which counts, prints, logs and stores them in the vector the exit status is computed from. After
 * an interrupt, what Fleet::Finish returns takes the same path.
 */
#include "cli/watch.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "cli/exit_status.h"
#include "cli/fleet.h"
#include "cli/fleet_setup.h"
#include "cli/fleet_summary.h"
#include "cli/interrupts.h"
#include "cli/live_lines.h"
#include "cli/port_catalog.h"
#include "link/io_object.h"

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

// An entry lasts as long as the looks keep finding the port; dropping it is what lets the same
// port be flashed again on its return.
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

int Watch(const WatchOptions& options) {
    auto prepared = PrepareFleet(options.Image, options.Json, options.Quiet);
    if (const int* status = std::get_if<int>(&prepared)) {
        return *status;
    }
    // Refers into prepared, so it is valid only as long as that variant lives.
    const FleetSettings& settings = std::get<FleetSettings>(prepared);
    // unique_ptr does not call fclose on null, so running without a log needs no special case.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
    if (!options.Log.empty()) {
        log.reset(std::fopen(options.Log.c_str(), "a"));
        if (!log) {
            std::fprintf(stderr, "error: cannot open %s: %s\n", options.Log.c_str(),
                         std::strerror(errno));
            return Usage;
        }
    }

    CatchInterrupts();
    std::vector<DeviceEnd> all;
    {
        LiveLines lines(settings.Progress == TerminalObserver::Progress::Bar);
        Fleet fleet(settings, lines);
        const bool talk = !options.Json && !options.Quiet;
        Tally tally;
        const auto take = [&](std::vector<DeviceEnd> ends) {
            // The tally is raised before printing, so the counts shown include this device. The
            // move into all comes last because the message and the log line still read the strings
            // of end.
            for (DeviceEnd& end : ends) {
                (end.Result.Status == Success ? tally.done : tally.failed) += 1;
                if (talk) {
                    char seconds[32];
                    std::snprintf(seconds, sizeof seconds, "%.1f s", end.Seconds);
                    lines.Print(end.Port + ": " + end.Result.Outcome + " in " + seconds +
                                (end.Message.empty() ? "" : " (" + end.Message + ")") + "; " +
                                tally.Text(fleet.RunningCount()));
                }
                if (log) {
                    std::fprintf(log.get(), "%s\n", end.Json.c_str());
                    // Flushed per device, so that a record does not sit in the buffer until the
                    // watching ends.
                    std::fflush(log.get());
                }
                all.push_back(std::move(end));
            }
        };

        std::map<std::string, Seen> seen;
        for (const std::string& port : PresentPorts()) {
            // With IncludePresent a port found here still has to settle, like a new one.
            seen[port] = {Clock::now(), !options.IncludePresent};
        }
        if (talk) {
            lines.Print("watching for calculators: each new port is flashed once; Ctrl-C ends");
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
                // try_emplace leaves a known port's entry alone; overwriting it would restart the
                // settling time at each look and clear flashed.
                seen.try_emplace(port, Seen{now, false});
            }
            for (auto& [port, state] : seen) {
                // A port first seen at 0 ms is passed over at 250, 500 and 750 ms and started at
                // the first look from 1000 ms on. While an earlier download still runs on the
                // port, flashed stays false, so later looks try again.
                if (!state.flashed && now - state.appeared >= Settle && !fleet.Running(port)) {
                    fleet.Start(port);
                    state.flashed = true;
                }
            }
            take(fleet.TakeEnded(ScanInterval));
        }
        take(fleet.Finish());
        if (talk) {
            lines.Print("stopped watching: " + tally.Text(0));
        }
    }
    // By now the block above has destroyed the fleet and then the lines it was given.
    DownloadEnded();
    return FleetStatus(all);
}

}  // namespace lumetra
