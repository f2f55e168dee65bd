#include "cli/fleet/probe_job.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/output/download_end.h"
#include "diagnosis/exit_status.h"
#include "protocol/monitor.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

// Its line and its object; `attempt`: the attempt that answered, 0 when none did.
JobEnd Probed(const std::string& port, Diagnosis result, int attempt, double seconds) {
    std::string text;
    if (attempt > 0) {
        text = Tr("the boot monitor answers (attempt {attempt} of {attempts}, after {seconds} s)",
                  {{"attempt", std::to_string(attempt)},
                   {"attempts", std::to_string(ConnectAttempts)},
                   {"seconds", Decimal(seconds, 2)}});
    } else if (result.Status == MonitorProblem) {
        text = Tr("no answer from the boot monitor ({attempts} attempts, {seconds} s)",
                  {{"attempts", std::to_string(ConnectAttempts)}, {"seconds", Decimal(seconds)}});
    } else if (result.Outcome == "interrupted") {
        text = Tr("interrupted before the boot monitor answered");
    } else {
        text = Tr("the port could not be used");
    }
    nlohmann::ordered_json object;
    object["event"] = "probe";
    object["port"] = port;
    object["answers"] = attempt > 0;
    object["attempt"] = attempt;
    object["seconds"] = JsonSeconds(seconds);
    object["status"] = result.Status;
    return {.Result = std::move(result), .Out = {port + ": " + text}, .End = object};
}

}  // namespace

JobEnd ProbeJob::Run(const std::string& port, CliObserver& observer,
                     const LinkFactory& open) const {
    const auto start = Clock::now();
    const std::unique_ptr<TIOObject> io = open(port);
    if (!io) {
        const DownloadResult unavailable(DownloadOutcome::PortUnavailable);
        return Probed(port,
                      Diagnose(unavailable, GatherFacts(FrontEnd::CommandLine, unavailable, port,
                                                        "", LastOpenFailure())),
                      0, 0);
    }
    int attempt = 0;
    bool stopped = false;
    // The handshake is all there is: its line at the end says how it went, no step before.
    const bool answered = ConnectMonitor(*io, [&](int next) {
        stopped = observer.StopRequested();
        attempt = next;
        return !stopped;
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    DownloadResult silent(DownloadOutcome::MonitorSilent);
    silent.PortLost = !io->IsOpen();
    io->Close();
    if (stopped) {
        return Stopped(port, observer.InterruptedStatus());
    }
    if (answered) {
        return Probed(port, {Success, "answers", {}}, attempt, seconds);
    }
    return Probed(port, Diagnose(silent, GatherFacts(FrontEnd::CommandLine, silent, port, "")), 0,
                  seconds);
}

JobEnd ProbeJob::Stopped(const std::string& port, int status) const {
    return Probed(port, NothingWrittenInterrupted(status), 0, 0);
}

}  // namespace lumetra
