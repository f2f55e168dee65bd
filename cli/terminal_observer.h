// The command line's view of a download: the steps, the bar and the errors go to standard
// error, --json's objects to standard output; interrupts are turned into stop requests. The
// download runs on a thread of its own and the command line's main thread may use the
// observer at the same time: every call holds the observer's lock. In a fleet (several devices
// at once) each device has one, and what it says goes through the fleet's LiveLines.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/interrupts.h"
#include "protocol/download_observer.h"

namespace lumetra {

class LiveLines;

class TerminalObserver : public DownloadObserver {
  public:
    // Bar: steps and a bar redrawn in place (a terminal). Lines: a line per step and every 64
    // pages (a log). Json: an object per step and per page on standard output. None: --quiet.
    // Errors and warnings go to standard error in every mode.
    enum class Progress { None, Bar, Lines, Json };

    // With `fleet`, every line is said through it with the port before it, every JSON object
    // carries the port, the bar is the device's live line (LiveLine) and the first Ctrl-C's
    // warning is the fleet's, said once.
    TerminalObserver(Progress progress, std::string port,
                     Interrupts (*interrupts)() = PendingInterrupts, LiveLines* fleet = nullptr);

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

    std::string Status() const;
    const std::string& Port() const { return port_; }
    bool InFleet() const { return fleet_ != nullptr; }
    // The device's line among the fleet's live lines, at most `width` characters: the port,
    // then its step or its bar.
    std::string LiveLine(int width) const;
    // Says a line on standard error, below the bar or the step, and keeps it for Said().
    void Say(const std::string& line);
    std::vector<std::string> Said() const;
    // Seconds since the observer was made.
    double Elapsed() const;
    // Ends the step or bar line: it stays, or after an interrupt it is wiped, together with the
    // terminal's echo of Ctrl-C.
    void FinishProgress(bool wipe);

  private:
    // Called with the lock held.
    void Draw(const std::string& text);
    void DrawBar(std::int32_t position, bool force);
    void Json(const std::string& fields);
    // A line of progress on standard error (Lines).
    void Line(const std::string& text);

    mutable std::recursive_mutex mutex_;
    Progress progress_;
    std::string port_;
    Interrupts (*interrupts_)();
    LiveLines* fleet_;
    std::string status_, step_;
    std::int32_t done_ = 0;
    std::vector<std::string> said_;
    std::int32_t max_ = 0;
    std::chrono::steady_clock::time_point started_, streamStarted_, lastDraw_;
    bool loaderStarted_ = false;
    bool warned_ = false;
    std::size_t shown_ = 0;  // characters of the step or bar line on the terminal; 0: none
};

}  // namespace lumetra
