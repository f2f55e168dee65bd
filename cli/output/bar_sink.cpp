#include "cli/output/bar_sink.h"

#include <algorithm>
#include <cstdio>

#include "cli/output/console.h"
#include "cli/output/progress_line.h"

namespace lumetra {

namespace {

constexpr auto BarRedrawInterval = std::chrono::milliseconds(100);
// The terminal echoes Ctrl-C as "^C" after the cursor: the line keeps room for it, so that the
// echo never wraps onto a line of its own.
constexpr int EchoRoom = 3;

}  // namespace

BarSink::BarSink() : ReportSink(std::make_shared<StandardError>()) {}

void BarSink::Step(const StepReport& step) {
    Draw(step.Text);
}

void BarSink::Page(const PageReport& page) {
    const auto now = std::chrono::steady_clock::now();
    if (page.Done != page.Total && now - lastDraw_ < BarRedrawInterval) {
        return;
    }
    lastDraw_ = now;
    Draw(ProgressLine(page.Done, page.Total, page.StreamSeconds, TerminalColumns() - EchoRoom));
}

void BarSink::Say(const std::string& line) {
    FinishProgress(false);
    outlet_->Print(line);
}

std::vector<std::string> BarSink::FirstCtrlCWarning() {
    FinishProgress(true);
    return outlet_->FirstCtrlCWarning();
}

void BarSink::FinishProgress(bool wipe) {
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
    const std::string line = text.substr(0, width);
    // Spaces over what is left of a longer line before it, as far as the terminal is wide.
    const std::size_t padding = shown_ > line.size() ? std::min(shown_, width) - line.size() : 0;
    std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(padding, ' ').c_str());
    std::fflush(stderr);
    shown_ = line.size() + padding;
}

}  // namespace lumetra
