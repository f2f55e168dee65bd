#include "cli/terminal_observer.h"

namespace lumetra {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto BarRedrawInterval = std::chrono::milliseconds(100);
constexpr std::int32_t PagesPerLine = 64;
constexpr int BarWidth = 24;
}  // namespace

void TerminalObserver::SetProgressMax(std::int32_t max) {
    max_ = max;
    started_ = Clock::now();
}

void TerminalObserver::SetProgressPosition(std::int32_t position) {
    switch (progress_) {
        case Progress::None:
            break;
        case Progress::Bar:
            DrawBar(position, position + 1 == max_);
            break;
        case Progress::Lines:
            if ((position + 1) % PagesPerLine == 0 || position + 1 == max_) {
                std::fprintf(stderr, "sent %d/%d pages (%d/%dKB)\n", position + 1, max_,
                             (position + 1) / 4, max_ / 4);
            }
            break;
    }
}

void TerminalObserver::DrawBar(std::int32_t position, bool force) {
    const auto now = Clock::now();
    if (!force && barShown_ && now - lastDraw_ < BarRedrawInterval) {
        return;
    }
    lastDraw_ = now;
    barShown_ = true;
    const std::int32_t done = position + 1;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? done * 256.0 / 1024.0 / seconds : 0.0;  // KB/s
    const double left = rate > 0 ? (max_ - done) * 256.0 / 1024.0 / rate : 0.0;
    const int filled = max_ > 0 ? static_cast<int>(static_cast<long>(BarWidth) * done / max_) : 0;
    std::fprintf(stderr, "\r[%s%s] %4d/%d pages %4d/%dKB %6.1f KB/s %3.0f s left ",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(BarWidth - filled), '.').c_str(), done, max_,
                 done / 4, max_ / 4, rate, left);
    std::fflush(stderr);
}

void TerminalObserver::FinishProgress() {
    if (barShown_) {
        std::fputc('\n', stderr);
        barShown_ = false;
    }
}

void TerminalObserver::ShowMessageBox(const std::string& text, const std::string&) {
    FinishProgress();
    std::fprintf(stderr, "error: %s\n", text.c_str());
}

}  // namespace lumetra
