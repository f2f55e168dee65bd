#include "cli/commands/flash_reading.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

Diagnosis Diagnose(const ReadResult& result, const std::string& port) {
    if (result.End == ReadEnd::Read) {
        return {Success, "read", {}};
    }
    if (result.End == ReadEnd::Stopped) {
        return {InterruptedStatus(PendingInterrupts()), "interrupted", {NothingChanged}};
    }
    DownloadResult failed(DownloadOutcome::MonitorSilent);
    failed.PortLost = result.PortLost;
    return DiagnoseRead(result, GatherFacts(FrontEnd::CommandLine, failed, port, "", {}, 0));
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
}

FlashReading ReadWholeFlash(const std::string& port, CliObserver& observer,
                            const ReadingOptions& options) {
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
                reading.Failure = lumetra::Diagnose(
                    refused,
                    GatherFacts(FrontEnd::CommandLine, refused, port, "", LastOpenFailure(), 0));
            } else {
                ReadResult result = ReadFlash(*io, observer);
                io->Close();
                reading.Failure = Diagnose(result, port);
                reading.Late = result.Late;
                reading.Bytes = std::move(result.Bytes);
            }
        } catch (const std::exception& e) {
            reading.Failure.Headline = e.what();
        }
        finished = true;
    });
    // Reading changes nothing on the device: an interrupt ends at once, mid-word or not.
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto hold = observer.Hold();
        const Interrupts interrupts = PendingInterrupts();
        if (!finished && (interrupts.CtrlC > 0 || interrupts.StopSignal != 0)) {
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
    for (const std::string& line : ErrorLines(diagnosis)) {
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
