#include "cli/commands/flash_one.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "cli/diagnosis/diagnosis.h"
#include "cli/diagnosis/exit_status.h"
#include "cli/interrupts/interrupts.h"
#include "cli/output/cli_observer.h"
#include "cli/output/download_end.h"
#include "cli/output/progress_mode.h"
#include "cli/output/trace_printer.h"
#include "link/io_object.h"
#include "protocol/download.h"

namespace lumetra {

namespace {

// The download runs on a thread of its own, so that an interrupt before the loader starts ends
// lumetra-cli at once rather than after the link's current wait (up to a second). Until then
// the flash is untouched, and holding the observer keeps the download from starting the loader
// while lumetra-cli says so and ends; the system closes the link. Later interrupts are the
// download's own to answer, after a page's reply.
std::optional<DownloadResult> RunDownload(const DownloadRequest& request, CliObserver& observer,
                                          const FlashOptions& options, int& openError,
                                          Diagnosis& failure) {
    std::optional<DownloadResult> result;
    std::atomic<bool> finished = false;
    std::thread download([&] {
        std::unique_ptr<TIOObject> io;
        try {
            result = DownloadImage(request, observer, io);
            openError = LastOpenError();  // kept for this thread only
        } catch (const ImageReadError& e) {
            failure = UnreadableImage(request.ImagePath, e);
        } catch (const std::exception& e) {
            failure.Lines = {"error: " + std::string(e.what())};
        }
        finished = true;
    });
    // Once the loader runs, there is nothing left to watch here.
    while (!finished && !observer.LoaderStarted()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto hold = observer.Hold();
        const Interrupts interrupts = PendingInterrupts();
        if (!finished && !observer.LoaderStarted() &&
            (interrupts.CtrlC > 0 || interrupts.StopSignal != 0)) {
            const DownloadResult stopped(DownloadOutcome::Interrupted);
            const FlashFacts facts{request.PortName, request.ImagePath, 0,
                                   InterruptedStatus(interrupts)};
            Conclude(observer, Diagnose(stopped, facts), stopped, options.Json,
                     !options.Json && !options.Quiet);
            std::fflush(nullptr);
            std::_Exit(InterruptedStatus(interrupts));
        }
    }
    download.join();
    return result;
}

}  // namespace

int FlashOne(const std::string& port, const FlashOptions& options) {
    const ProgressMode mode = ChooseProgress({options.Json, options.Quiet, options.Trace});
    CliObserver observer(SinkAlone(mode), port);
    CatchInterrupts();
    if (options.Trace) {
        StartTrace(stderr);
    }
    Diagnosis diagnosis{InternalProblem, "internal", {}};
    int openError = 0;
    const std::optional<DownloadResult> result =
        RunDownload({port, options.Image}, observer, options, openError, diagnosis);
    FlushTrace();
    if (result) {
        const FlashFacts facts{port, options.Image, openError,
                               InterruptedStatus(PendingInterrupts())};
        diagnosis = Diagnose(*result, facts);
    }
    Conclude(observer, diagnosis, result, options.Json, !options.Json && !options.Quiet);
    DownloadEnded();
    return diagnosis.Status;
}

}  // namespace lumetra
