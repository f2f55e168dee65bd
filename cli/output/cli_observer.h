// The command line's observer of one download. It keeps what the download reported (its
// status, step, pages and the lines said), answers the download's stop questions from the
// interrupts, and hands every report to its sink, which shows it (report_sink.h). The download
// runs on a thread of its own and the command line's main thread, or a fleet's drawing
// thread, may use the observer at the same time: every call holds the observer's lock.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/interrupts/interrupts.h"
#include "cli/output/report_sink.h"
#include "protocol/download_observer.h"
#include "utils/translate.h"

namespace lumetra {

// Thrown into a download that its fleet abandoned, where it would start the loader.
struct DownloadAbandoned {};

class CliObserver : public DownloadObserver {
  public:
    CliObserver(std::unique_ptr<ReportSink> sink, std::string port,
                Interrupts (*interrupts)() = PendingInterrupts);

    void SetStatus(const std::string& text) override;
    void SetProgressMax(std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    void ProcessMessages() override {}
    void LinkOpened() override {}
    void PhaseStarted(DownloadPhase phase, int attempt) override;
    // Before the loader starts, any interrupt stops at once. Then the first Ctrl-C only warns;
    // a second one, SIGTERM or SIGHUP stop.
    bool StopRequested() override;

    // While another thread holds the observer, the download waits at its next report; it
    // cannot start the loader either, since it reports that step first.
    std::unique_lock<std::recursive_mutex> Hold() const;
    bool LoaderStarted() const;
    // The status of a job that the interrupts so far have stopped: 128 + the signal.
    int InterruptedStatus() const;
    // A download's end is said once, by whoever claims it: its own thread when the download
    // returns (ClaimEnd), or, before the loader started, its fleet when an interrupt stops it
    // at once (Abandon). An abandoned download's reports are dropped from then on, its stop
    // questions answered yes, and where it would start the loader DownloadAbandoned is thrown.
    bool ClaimEnd();
    bool Abandon();

    std::string Status() const;
    // The text the window would show in its message box for this download's failure; empty
    // when it would show none.
    std::string WindowText() const;
    const std::string& Port() const { return port_; }
    // The fields that open each JSON object about this download (the port, in a fleet).
    std::string JsonTag() const;
    // The device's line among a fleet's live lines, at most `width` characters: the port
    // (padded to `portWidth`, so that the lines of several ports align), then its step or its
    // bar.
    std::string LiveLine(int width, std::size_t portWidth) const;
    // Says a line on standard error, below the bar or the step, and keeps it for Said(): a
    // line as it stands, or a text in the reader's language that is kept in English.
    void Say(const std::string& line);
    void Say(const Saying& line);
    std::vector<std::string> Said() const;  // in English, for the records
    std::vector<Saying> Told() const;       // as said, and in English
    // Seconds since the observer was made.
    double Elapsed() const;
    // Ends the step or bar line: it stays, or after an interrupt it is wiped, together with the
    // terminal's echo of Ctrl-C.
    void FinishProgress(bool wipe);

  private:
    mutable std::recursive_mutex mutex_;
    const std::unique_ptr<ReportSink> sink_;
    const std::string port_;
    Interrupts (*const interrupts_)();
    std::string status_, step_, windowText_;
    std::int32_t done_ = 0;
    std::vector<Saying> said_;
    std::int32_t max_ = 0;
    std::chrono::steady_clock::time_point started_, streamStarted_;
    bool loaderStarted_ = false;
    bool warned_ = false;
    bool endClaimed_ = false, abandoned_ = false;
};

}  // namespace lumetra
