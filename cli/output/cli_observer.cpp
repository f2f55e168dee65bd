#include "cli/output/cli_observer.h"

#include <algorithm>

#include "cli/output/progress_line.h"
#include "protocol/monitor.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// For the person watching, in their language (the download itself speaks English).
std::string StepText(DownloadPhase phase, int attempt, const std::string& port) {
    const SpeakingIn reader(ReaderLanguage());
    switch (phase) {
        case DownloadPhase::WakingMonitor:
            return Tr("waking the boot monitor on {port} (attempt {attempt} of {attempts})",
                      {{"port", port},
                       {"attempt", std::to_string(attempt)},
                       {"attempts", std::to_string(ConnectAttempts)}});
        case DownloadPhase::PreparingDevice:
            return Tr("preparing the device");
        case DownloadPhase::UploadingLoader:
            return Tr("uploading the flash loader");
        case DownloadPhase::StreamingPages:
            return Tr("starting the flash loader");
        case DownloadPhase::StartingReader:
            return Tr("starting the reading program on the calculator (it restarts when done)");
        case DownloadPhase::ReadingWords:
            return Tr(
                "the reading program did not answer: reading word by word through the "
                "boot monitor instead (about 46 s)");
    }
    return {};
}

}  // namespace

// streamStarted_ copies started_, so it has to stay declared after it: members are initialized in
// the order of their declaration.
CliObserver::CliObserver(std::unique_ptr<ReportSink> sink, std::string port,
                         Interrupts (*interrupts)())
    : sink_(std::move(sink)),
      port_(std::move(port)),
      interrupts_(interrupts),
      started_(Clock::now()),
      streamStarted_(started_) {}

double CliObserver::Elapsed() const {
    return Seconds(Clock::now() - started_);
}

bool CliObserver::LoaderStarted() const {
    const std::lock_guard lock(mutex_);
    return loaderStarted_;
}

int CliObserver::InterruptedStatus() const {
    return lumetra::InterruptedStatus(interrupts_());
}

std::unique_lock<std::recursive_mutex> CliObserver::Hold() const {
    // The lock is recursive, so the thread that holds it can still call the other methods. It is
    // released when the returned object goes.
    return std::unique_lock(mutex_);
}

bool CliObserver::ClaimEnd() {
    const std::lock_guard lock(mutex_);
    endClaimed_ = !abandoned_;
    return endClaimed_;
}

bool CliObserver::Abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = !loaderStarted_ && !endClaimed_;
    return abandoned_;
}

std::string CliObserver::Status() const {
    const std::lock_guard lock(mutex_);
    return status_;
}

std::string CliObserver::JsonTag() const {
    const std::lock_guard lock(mutex_);
    return sink_->JsonTag();
}

std::vector<std::string> CliObserver::Said() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> english;
    for (const Saying& line : said_) {
        english.push_back(line.English);
    }
    return english;
}

std::vector<Saying> CliObserver::Told() const {
    const std::lock_guard lock(mutex_);
    return said_;
}

void CliObserver::SetStatus(const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (abandoned_) {
        return;
    }
    status_ = text;
}

void CliObserver::SetProgressMax(std::int32_t max) {
    const std::lock_guard lock(mutex_);
    if (abandoned_) {
        return;
    }
    max_ = max;
}

void CliObserver::PhaseStarted(DownloadPhase phase, int attempt) {
    const std::lock_guard lock(mutex_);
    if (abandoned_) {
        if (phase == DownloadPhase::StreamingPages) {
            throw DownloadAbandoned{};
        }
        return;
    }
    if (phase == DownloadPhase::StreamingPages) {
        loaderStarted_ = true;
        streamStarted_ = Clock::now();
    }
    step_ = StepText(phase, attempt, port_);
    sink_->Step({phase, attempt, step_, Elapsed()});
}

void CliObserver::SetProgressPosition(std::int32_t position) {
    const std::lock_guard lock(mutex_);
    if (abandoned_) {
        return;
    }
    done_ = position + 1;
    const auto now = Clock::now();
    sink_->Page(
        {done_, max_, Seconds(now - started_), Seconds(now - streamStarted_), !loaderStarted_});
}

bool CliObserver::StopRequested() {
    const std::lock_guard lock(mutex_);
    const Interrupts now = interrupts_();
    if (abandoned_) {
        return true;
    }
    if (!loaderStarted_) {
        return now.CtrlC > 0 || now.StopSignal != 0;
    }
    if (now.StopSignal != 0 || now.CtrlC >= 2) {
        return true;
    }
    if (now.CtrlC == 1 && !warned_) {
        warned_ = true;
        for (const Saying& line : InBoth([&] { return sink_->FirstCtrlCWarning(); })) {
            Say(line);
        }
    }
    return false;
}

// The window's text is kept for --json; the command line says its own sentence at the end.
void CliObserver::ShowMessageBox(const std::string& text, const std::string&) {
    const std::lock_guard lock(mutex_);
    if (!abandoned_) {
        windowText_ = text;
    }
}

std::string CliObserver::WindowText() const {
    const std::lock_guard lock(mutex_);
    return windowText_;
}

void CliObserver::Say(const std::string& line) {
    Say(Saying{line, line});
}

void CliObserver::Say(const Saying& line) {
    const std::lock_guard lock(mutex_);
    said_.push_back(line);
    sink_->Say(line.Local);
}

std::string CliObserver::LiveLine(int width, std::size_t portWidth) const {
    const std::lock_guard lock(mutex_);
    const std::string head =
        port_ + std::string(portWidth - std::min(portWidth, port_.size()), ' ') + "  ";
    const int room = std::max(width - static_cast<int>(head.size()), 0);
    const std::string rest =
        done_ > 0 && max_ > 0
            ? ProgressLine(done_, max_, Seconds(Clock::now() - streamStarted_), room)
            : step_.substr(0, static_cast<std::size_t>(room));
    return (head + rest).substr(0, static_cast<std::size_t>(std::max(width, 0)));
}

void CliObserver::FinishProgress(bool wipe) {
    const std::lock_guard lock(mutex_);
    sink_->FinishProgress(wipe);
}

}  // namespace lumetra
