#include "cli/output/bar_sink.h"

#include <algorithm>
#include <cstdio>

#include "cli/output/console.h"
#include "cli/output/progress_line.h"
#include "utils/terminal_text.h"

namespace lumetra {

namespace {

constexpr auto BarRedrawInterval = std::chrono::milliseconds(200);
// The terminal echoes Ctrl-C as "^C" after the cursor: the line keeps room for it, so that the
// echo never wraps onto a line of its own.
constexpr int EchoRoom = 3;

}  // namespace

BarSink::BarSink()
    : ReportSink(std::make_shared<StandardError>()),
      drawer_([this](std::stop_token stop) { DrawLoop(std::move(stop)); }) {}

BarSink::~BarSink() {
    drawer_.request_stop();
    drawer_.join();
}

void BarSink::Step(const StepReport& step) {
    const std::lock_guard lock(mutex_);
    latest_ = step.Text;
    fresh_ = true;
    // A step is news: drawn at the drawer's next turn.
    changed_.notify_one();
}

void BarSink::Page(const PageReport& page) {
    const std::lock_guard lock(mutex_);
    latest_ = page;
    fresh_ = true;
}

void BarSink::DrawLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop, [this] { return fresh_; });
        }
        if (stop.stop_requested()) {
            return;
        }
        {
            const std::lock_guard terminal(terminal_);
            DrawLatest();
        }
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, stop, BarRedrawInterval, [] { return false; });
    }
}

void BarSink::DrawLatest() {
    std::variant<std::monostate, std::string, PageReport> latest;
    {
        const std::lock_guard lock(mutex_);
        if (!fresh_) {
            return;
        }
        fresh_ = false;
        latest = latest_;
    }
    if (const auto* step = std::get_if<std::string>(&latest)) {
        Draw(*step);
    } else if (const auto* page = std::get_if<PageReport>(&latest)) {
        Draw(ProgressLine(page->Done, page->Total, page->StreamSeconds,
                          TerminalColumns() - EchoRoom));
    }
}

void BarSink::Say(const std::string& line) {
    const std::lock_guard terminal(terminal_);
    DrawLatest();
    Finish(false);
    outlet_->Print(line);
}

std::vector<std::string> BarSink::FirstCtrlCWarning() {
    const std::lock_guard terminal(terminal_);
    Finish(true);
    return outlet_->FirstCtrlCWarning();
}

void BarSink::FinishProgress(bool wipe) {
    const std::lock_guard terminal(terminal_);
    if (!wipe) {
        DrawLatest();
    }
    Finish(wipe);
}

void BarSink::Finish(bool wipe) {
    if (shown_ == 0) {
        return;
    }
    if (wipe) {
        const auto width = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 1));
        std::fprintf(stderr, "\r%s\r", std::string(std::min(shown_ + 2, width), ' ').c_str());
    } else {
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    shown_ = 0;
}

void BarSink::Draw(const std::string& text) {
    const auto width = static_cast<std::size_t>(std::max(TerminalColumns() - EchoRoom, 1));
    // A step names the port: shown, never obeyed by the terminal.
    const std::string line = TerminalText(text).substr(0, width);
    // Spaces over what is left of a longer line before it, as far as the terminal is wide.
    const std::size_t padding = shown_ > line.size() ? std::min(shown_, width) - line.size() : 0;
    std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(padding, ' ').c_str());
    std::fflush(stderr);
    shown_ = line.size() + padding;
}

}  // namespace lumetra
