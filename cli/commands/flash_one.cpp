#include "cli/commands/flash_one.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "cli/interrupts/interrupts.h"
#include "cli/output/cli_observer.h"
#include "cli/output/download_end.h"
#include "cli/output/download_log.h"
#include "cli/output/image_once.h"
#include "cli/output/progress_mode.h"
#include "cli/output/saved_file.h"
#include "cli/output/trace_printer.h"
#include "cli/ports/port_match.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/exit_status.h"
#include "link/io_object.h"
#include "protocol/download.h"
#include "utils/sha256.h"

namespace lumetra {

namespace {

// What the end of the download goes with: the image's fingerprint, and the --log line.
struct EndRecord {
    std::string Sha256, Port, Identity;
    LogFile Log;  // empty: no --log
};

// Says how the download ended and, with --log, adds its line.
void End(CliObserver& observer, const Diagnosis& diagnosis,
         const std::optional<DownloadResult>& result, const FlashOptions& options,
         const EndRecord& record) {
    Conclude(observer, diagnosis, result, options.Json, !options.Json && !options.Quiet,
             record.Sha256);
    if (record.Log) {
        AppendLog(record.Log,
                  JsonEnd(observer, diagnosis.Outcome, diagnosis.Status, result, record.Sha256),
                  record.Port, record.Identity);
    }
}

// The download runs on a thread of its own, so that an interrupt before the loader starts ends
// lumetra-cli at once rather than after the link's current wait (up to a second). Until then
// the flash is untouched, and holding the observer keeps the download from starting the loader
// while lumetra-cli says so and ends; the system closes the link. Later interrupts are the
// download's own to answer, after a page's reply.
std::optional<DownloadResult> RunDownload(const DownloadRequest& request, CliObserver& observer,
                                          const FlashOptions& options, const EndRecord& record,
                                          int& openError, Diagnosis& failure) {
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
            End(observer, Diagnose(stopped, facts), stopped, options, record);
            std::fflush(nullptr);
            std::_Exit(InterruptedStatus(interrupts));
        }
    }
    download.join();
    return result;
}

// The backup into its file, whole or not at all. The observer is held meanwhile, so that an
// interrupt is answered only once the file is complete.
bool KeepBackup(const std::string& flash, const FlashOptions& options, CliObserver& observer) {
    const auto hold = observer.Hold();
    try {
        SaveWhole(options.Backup, flash, options.Force);
    } catch (const std::runtime_error& e) {
        observer.Say("error: " + std::string(e.what()));
        return false;
    }
    observer.Say("the flash as it was is in " + options.Backup + " (SHA-256 " + Sha256Hex(flash) +
                 ")");
    return true;
}

}  // namespace

int FlashOne(const std::string& port, const FlashOptions& options) {
    bool logOpened = false;
    const LogFile log = OpenLog(options.Log, logOpened);
    if (!logOpened) {
        return Usage;
    }
    const ProgressMode mode = ChooseProgress({options.Json, options.Quiet, options.Trace});
    CliObserver observer(SinkAlone(mode), port);
    // Read once, before the port is touched.
    auto read = ReadImageOnce(options.Image, options.ExpectSha256, observer, options.Json);
    if (const int* status = std::get_if<int>(&read)) {
        return *status;
    }
    const ImageOnce image = std::get<ImageOnce>(std::move(read));
    const EndRecord record{image.Sha256, port, PortIdentity(port), log};
    DownloadRequest request{port, options.Image, TIOObject::CreateLink, image.Bytes};
    if (!options.Backup.empty()) {
        // Refused before the port is touched, as read refuses it.
        if (const std::string refusal = RefuseToReplace(options.Backup, options.Force);
            !refusal.empty()) {
            observer.Say("error: " + refusal);
            if (options.Json) {
                std::printf("%s\n", JsonEnd(observer, "usage", Usage, std::nullopt, "").c_str());
            }
            return Usage;
        }
        request.Backup = [&](const std::string& flash) {
            return KeepBackup(flash, options, observer);
        };
    }
    CatchInterrupts();
    if (options.Trace) {
        StartTrace(stderr);
    }
    Diagnosis diagnosis{InternalProblem, "internal", {}};
    int openError = 0;
    const std::optional<DownloadResult> result =
        RunDownload(request, observer, options, record, openError, diagnosis);
    FlushTrace();
    if (result) {
        diagnosis = Diagnose(*result, FactsOf(*result, port, options.Image, openError,
                                              InterruptedStatus(PendingInterrupts())));
    }
    End(observer, diagnosis, result, options, record);
    DownloadEnded();
    return diagnosis.Status;
}

}  // namespace lumetra
