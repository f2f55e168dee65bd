/*
 * Shows a download's progress as one redrawn line, as plain lines or as JSON events, and decides
 * when Ctrl-C may stop it. PhaseStarted and SetProgressPosition feed the display, and the start of
 * streaming also changes how StopRequested answers. The mutex is recursive because methods that
 * hold it call others that take it again. `shown_` is the width of the line now on the terminal,
 * zero when there is none. With a fleet this object draws no bar: messages go through the fleet,
 * and LiveLine supplies the port's current line.
 */
#include "cli/terminal_observer.h"

#include <algorithm>

#include "cli/console.h"
#include "cli/json_text.h"
#include "cli/live_lines.h"
#include "cli/progress_line.h"
#include "protocol/monitor.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto BarRedrawInterval = std::chrono::milliseconds(100);
// At 256 bytes a page, 64 pages make one line for every 16KB sent.
constexpr std::int32_t PagesPerLine = 64;
// The terminal echoes Ctrl-C as "^C" after the cursor: the line keeps room for it, so that the
// echo never wraps onto a line of its own.
constexpr int EchoRoom = 3;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// A finished JSON member without comma or braces, which Json adds: 1.5 gives "elapsed":1.500.
std::string ElapsedField(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "\"elapsed\":%.3f", seconds);
    return text;
}

}  // namespace

TerminalObserver::TerminalObserver(Progress progress, std::string port, Interrupts (*interrupts)(),
                                   LiveLines* fleet)
    : progress_(progress),
      port_(std::move(port)),
      interrupts_(interrupts),
      fleet_(fleet),
      started_(Clock::now()),
      streamStarted_(started_) {}

double TerminalObserver::Elapsed() const {
    return Seconds(Clock::now() - started_);
}

// Hands the lock to the caller, who keeps other threads out for as long as it lives and can still
// call the methods here from the same thread.
std::unique_lock<std::recursive_mutex> TerminalObserver::Hold() const {
    return std::unique_lock(mutex_);
}

bool TerminalObserver::LoaderStarted() const {
    const std::lock_guard lock(mutex_);
    return loaderStarted_;
}

std::string TerminalObserver::Status() const {
    const std::lock_guard lock(mutex_);
    return status_;
}

std::vector<std::string> TerminalObserver::Said() const {
    const std::lock_guard lock(mutex_);
    return said_;
}

void TerminalObserver::SetStatus(const std::string& text) {
    const std::lock_guard lock(mutex_);
    status_ = text;
}

void TerminalObserver::SetProgressMax(std::int32_t max) {
    const std::lock_guard lock(mutex_);
    max_ = max;
}

void TerminalObserver::PhaseStarted(DownloadPhase phase, int attempt) {
    const std::lock_guard lock(mutex_);
    // Indexed by the value of `phase`, so the order has to follow DownloadPhase.
    static const char* const names[] = {"waking", "preparing", "uploading-loader", "streaming"};
    std::string text;
    switch (phase) {
        case DownloadPhase::WakingMonitor:
            text = "waking the boot monitor on " + port_ + " (attempt " + std::to_string(attempt) +
                   " of " + std::to_string(ConnectAttempts) + ")";
            break;
        case DownloadPhase::PreparingDevice:
            text = "preparing the device";
            break;
        case DownloadPhase::UploadingLoader:
            text = "uploading the flash loader";
            break;
        case DownloadPhase::StreamingPages:
            text = "starting the flash loader";
            // From here on a single Ctrl-C no longer stops the download. The stream's clock starts
            // anew, so that the time spent on waking and uploading does not count in the progress
            // line.
            loaderStarted_ = true;
            streamStarted_ = Clock::now();
            break;
    }
    switch (progress_) {
        case Progress::None:
            break;
        case Progress::Bar:
            // Kept for LiveLine, which shows it until the first page is done.
            step_ = text;
            if (fleet_ == nullptr) {
                Draw(text);
            }
            break;
        case Progress::Lines:
            Line(text);
            break;
        case Progress::Json:
            Json("\"event\":\"phase\",\"phase\":\"" + std::string(names[static_cast<int>(phase)]) +
                 "\",\"attempt\":" + std::to_string(attempt));
            break;
    }
}

void TerminalObserver::SetProgressPosition(std::int32_t position) {
    const std::lock_guard lock(mutex_);
    // Positions count from zero: position 63 means that 64 pages are done.
    const std::int32_t done = position + 1;
    done_ = done;
    switch (progress_) {
        case Progress::None:
            break;
        case Progress::Bar:
            if (fleet_ == nullptr) {
                // The last page is drawn even within the redraw interval, so the bar does not stop
                // short of its end.
                DrawBar(position, done == max_);
            }
            break;
        case Progress::Lines:
            // With 100 pages, lines come after page 64 ("16/25KB") and after page 100 ("25/25KB"),
            // though 100 is no multiple of 64.
            if (done % PagesPerLine == 0 || done == max_) {
                Line("sent " + std::to_string(done) + "/" + std::to_string(max_) + " pages (" +
                     std::to_string(done / 4) + "/" + std::to_string(max_ / 4) + "KB)");
            }
            break;
        case Progress::Json:
            Json("\"event\":\"page\",\"page\":" + std::to_string(done) +
                 ",\"pages\":" + std::to_string(max_) + ",\"bytes\":" + std::to_string(done * 256));
            break;
    }
}

// Until the loader has started, one Ctrl-C or a stop signal is enough. After that the first Ctrl-C
// only warns, and a second one or a stop signal stops.
bool TerminalObserver::StopRequested() {
    const std::lock_guard lock(mutex_);
    const Interrupts now = interrupts_();
    if (!loaderStarted_) {
        return now.CtrlC > 0 || now.StopSignal != 0;
    }
    if (now.StopSignal != 0 || now.CtrlC >= 2) {
        return true;
    }
    // The count stays at 1 between calls, so `warned_` keeps the warning from being repeated each
    // time.
    if (now.CtrlC == 1 && !warned_) {
        warned_ = true;
        if (fleet_ != nullptr) {
            fleet_->WarnOnce();
            return false;
        }
        // Wiping sets `shown_` to 0, so the FinishProgress inside Say finds nothing to end and
        // adds no empty line.
        FinishProgress(true);
        Say("warning: stopping now leaves the calculator without a working system; the download "
            "goes on");
        Say("press Ctrl-C again to stop after the current page");
    }
    return false;
}

void TerminalObserver::ShowMessageBox(const std::string& text, const std::string&) {
    Say("error: " + text);
}

void TerminalObserver::Say(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // Recorded before the fleet is considered, so Said returns the line wherever it was printed.
    said_.push_back(line);
    if (fleet_ != nullptr) {
        fleet_->Print(port_ + ": " + line);
        return;
    }
    FinishProgress(false);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Takes no lock, as its callers hold it already, and ends no bar, as it is used only where none is
// drawn.
void TerminalObserver::Line(const std::string& text) {
    if (fleet_ != nullptr) {
        fleet_->Print(port_ + ": " + text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// For "COM3" and a width of 40 the head takes 6 characters and leaves 34. A width smaller than the
// head leaves no room, and the last cut then shortens the head itself.
std::string TerminalObserver::LiveLine(int width) const {
    const std::lock_guard lock(mutex_);
    const std::string head = port_ + "  ";
    const int room = std::max(width - static_cast<int>(head.size()), 0);
    const std::string rest =
        done_ > 0 && max_ > 0
            ? ProgressLine(done_, max_, Seconds(Clock::now() - streamStarted_), room)
            : step_.substr(0, static_cast<std::size_t>(room));
    return (head + rest).substr(0, static_cast<std::size_t>(std::max(width, 0)));
}

void TerminalObserver::FinishProgress(bool wipe) {
    const std::lock_guard lock(mutex_);
    if (shown_ == 0) {
        return;
    }
    if (wipe) {
        const auto width = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 1));
        // The two extra columns cover an echoed "^C". On 80 columns a full line of 77 is wiped
        // with 79 spaces, one short of the edge, so the cursor does not wrap to the next line.
        std::fprintf(stderr, "\r%s\r", std::string(std::min(shown_ + 2, width), ' ').c_str());
    } else {
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    shown_ = 0;
}

void TerminalObserver::Draw(const std::string& text) {
    const auto width = static_cast<std::size_t>(std::max(TerminalColumns() - EchoRoom, 1));
    const std::string line = text.substr(0, width);
    // Spaces over what is left of a longer line before it, as far as the terminal is wide.
    const std::size_t padding = shown_ > line.size() ? std::min(shown_, width) - line.size() : 0;
    std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(padding, ' ').c_str());
    std::fflush(stderr);
    // The padding counts as shown: a line of 50 followed by one of 30 gets 20 spaces and leaves 50
    // here.
    shown_ = line.size() + padding;
}

void TerminalObserver::DrawBar(std::int32_t position, bool force) {
    const auto now = Clock::now();
    // A skipped call loses nothing, since the next one draws the whole line from the current
    // position.
    if (!force && now - lastDraw_ < BarRedrawInterval) {
        return;
    }
    lastDraw_ = now;
    Draw(ProgressLine(position + 1, max_, Seconds(now - streamStarted_),
                      TerminalColumns() - EchoRoom));
}

void TerminalObserver::Json(const std::string& fields) {
    // The port is named only with a fleet, where events of several ports can share the output.
    // `fields` has to be finished JSON, as nothing in it is quoted here.
    const std::string port = fleet_ != nullptr ? "\"port\":" + JsonQuote(port_) + "," : "";
    std::printf("{%s%s,%s}\n", port.c_str(), fields.c_str(), ElapsedField(Elapsed()).c_str());
    // Flushed after each event, so that a program reading through a pipe gets it at once.
    std::fflush(stdout);
}

}  // namespace lumetra
