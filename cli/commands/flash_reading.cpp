#include "cli/commands/flash_reading.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "cli/interrupts/interrupts.h"
#include "cli/output/download_end.h"
#include "cli/output/json_text.h"
#include "cli/output/trace_printer.h"
#include "cli/ports/port_match.h"
#include "diagnosis/exit_status.h"
#include "diagnosis/latency_hint.h"
#include "link/io_object.h"

namespace lumetra {

namespace {

const std::string NothingChanged = "interrupted: nothing was written to the calculator";
// How long an interrupted read waits for its thread to end the reading program and close the
// port (the close lets the line fall silent first, and gives up the port's exclusive use, so
// that the next command may open it).
constexpr auto ReaderEndGrace = std::chrono::milliseconds(800);

Diagnosis Diagnose(const ReadResult& result, const std::string& port) {
    if (result.End == ReadEnd::Read) {
        return {Success, "read", {}};
    }
    if (result.End == ReadEnd::Stopped) {
        return {InterruptedStatus(PendingInterrupts()), "interrupted", {NothingChanged}};
    }
    DownloadResult failed(DownloadOutcome::MonitorSilent);
    failed.PortLost = result.PortLost;
    return DiagnoseRead(result, FactsOf(failed, port, "", {}, 0));
}

}  // namespace

void AddReadingFlags(CLI::App& command, ReadingOptions& options) {
    command.add_flag("--trace", options.Trace,
                     "Show every byte sent and received on standard error");
    command.add_flag("--quiet", options.Quiet,
                     "No steps, no progress and no final line; errors only");
    command.add_flag("--json", options.Json,
                     "One JSON object per line on standard output: each step, each page, then "
                     "the outcome with the exit status; errors stay text on standard error");
    command.add_flag("--words", options.Words,
                     "Read word by word through the boot monitor's read-word alone (about 46 s), "
                     "without uploading our reading program");
}

FlashReading ReadWholeFlash(const std::string& port, CliObserver& observer,
                            const ReadingOptions& options, ReadWhat what) {
    CatchInterrupts();
    if (options.Trace) {
        StartTrace(stderr);
    }
    FlashReading reading{{}, {InternalProblem, "internal", {}}};
    std::atomic<bool> finished = false;
    std::thread reader([&] {
        try {
            std::unique_ptr<TIOObject> io = TIOObject::CreateLink(port);
            if (!io) {
                const DownloadResult refused(DownloadOutcome::PortUnavailable);
                reading.Failure =
                    lumetra::Diagnose(refused, FactsOf(refused, port, "", LastOpenFailure(), 0));
            } else {
                ReadResult result = ReadCalculator(*io, observer, {what, options.Words});
                io->Close();
                reading.Failure = Diagnose(result, port);
                reading.Late = result.Late;
                reading.Bytes = std::move(result.Bytes);
                reading.Sums = std::move(result.Sums);
                reading.Restarts = result.ByReader;
            }
        } catch (const std::exception& e) {
            reading.Failure.Lines = {"error: " + std::string(e.what())};
        }
        finished = true;
    });
    // Reading changes nothing on the device: an interrupt ends the read at its next word or
    // frame. The reading program is told the end, so that the calculator restarts instead of
    // waiting for a command until it is reset, and the port is closed; where that takes longer
    // than a moment, the command ends without it.
    std::optional<std::chrono::steady_clock::time_point> interrupted;
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Interrupts interrupts = PendingInterrupts();
        if (!interrupted && (interrupts.CtrlC > 0 || interrupts.StopSignal != 0)) {
            interrupted = std::chrono::steady_clock::now();
        }
        const auto hold = observer.Hold();
        if (!finished && interrupted &&
            std::chrono::steady_clock::now() - *interrupted >= ReaderEndGrace) {
            const int status = InterruptedStatus(interrupts);
            observer.FinishProgress(true);
            EndReading(observer, {status, "interrupted", {NothingChanged}}, options, "");
            std::fflush(nullptr);
            std::_Exit(status);
        }
    }
    reader.join();
    FlushTrace();
    return reading;
}

std::string RestartLine(const FlashReading& reading) {
    return reading.Restarts ? "the calculator restarts: the reading program ends by asking for "
                              "its reset, as the flash loader does"
                            : "";
}

bool PortToRead(const PortChoice& ports, CliObserver& observer, const ReadingOptions& options) {
    if (!ports.Ports.empty()) {
        return true;
    }
    for (const std::string& line : ports.Errors) {
        observer.Say(line);
    }
    EndReading(observer, {Usage, "usage", {}}, options, "");
    return false;
}

void EndReading(CliObserver& observer, const Diagnosis& diagnosis, const ReadingOptions& options,
                const std::string& sha256, const ReplyLateness& late) {
    observer.FinishProgress(diagnosis.Outcome == "interrupted");
    for (const std::string& line : diagnosis.Lines) {
        observer.Say(line);
    }
    for (const std::string& line :
         LatencyHint(late, observer.Port(), LatencySourceOf(observer.Port()), "read")) {
        observer.Say(line);
    }
    const auto end = JsonEnd(observer, diagnosis.Outcome, diagnosis.Status, std::nullopt, sha256);
    if (options.Json) {
        std::printf("%s\n", JsonLine(end).c_str());
        std::fflush(stdout);
    }
    if (options.Log != nullptr) {
        options.Log->Append(end, observer.Port(), PortIdentity(observer.Port()));
    }
}

}  // namespace lumetra
