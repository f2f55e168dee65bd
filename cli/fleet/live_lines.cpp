#include "cli/fleet/live_lines.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "cli/output/cli_observer.h"
#include "cli/output/console.h"

namespace lumetra {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);

}  // namespace

LiveLines::LiveLines(bool live) : live_(live) {
    if (live_) {
        drawer_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
}

LiveLines::~LiveLines() {
    if (drawer_.joinable()) {
        drawer_.request_stop();
        drawer_.join();
    }
    const std::lock_guard lock(mutex_);
    Wipe();
    rows_.clear();
    std::fflush(stderr);
}

LiveLines::Shown::Shown(LiveLines& lines, std::shared_ptr<const CliObserver> device)
    : lines_(lines), device_(device.get()) {
    lines_.Show(std::move(device));
}

void LiveLines::Shown::Hide() {
    if (device_ != nullptr) {
        lines_.Hide(std::exchange(device_, nullptr));
    }
}

void LiveLines::Show(std::shared_ptr<const CliObserver> device) {
    const std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
    changed_.notify_all();
}

void LiveLines::Hide(const CliObserver* device) {
    const std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const auto& shown) { return shown.get() == device; });
    if (live_) {
        Wipe();
        std::erase_if(rows_, [&](const Row& row) { return row.device == device; });
        Draw();
    }
}

void LiveLines::Print(const std::string& line) {
    const std::lock_guard lock(mutex_);
    Wipe();
    std::fprintf(stderr, "%s\n", line.c_str());
    Draw();
}

void LiveLines::WarnOnce() {
    {
        const std::lock_guard lock(mutex_);
        if (std::exchange(warned_, true)) {
            return;
        }
    }
    Print(
        "warning: stopping now leaves the calculators without a working system; the "
        "downloads go on");
    Print("press Ctrl-C again to stop each after its current page");
}

// The devices' lines are asked for without the lock: a device holds its own lock when it says
// a line here, so taking the two the other way round could leave both waiting.
void LiveLines::Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!changed_.wait(lock, stop, [&] { return !devices_.empty(); })) {
            break;
        }
        const auto devices = devices_;
        lock.unlock();
        const int width = std::max(TerminalColumns() - 1, 1);
        std::vector<Row> rows;
        for (const auto& device : devices) {
            rows.push_back({device.get(), device->LiveLine(width)});
        }
        lock.lock();
        // A device hidden meanwhile has said its last line; it is not drawn again.
        std::erase_if(rows, [&](const Row& row) {
            return std::none_of(devices_.begin(), devices_.end(),
                                [&](const auto& shown) { return shown.get() == row.device; });
        });
        Wipe();
        rows_ = std::move(rows);
        Draw();
        changed_.wait_for(lock, stop, RedrawInterval, [] { return false; });
    }
}

void LiveLines::Wipe() {
    if (live_ && !rows_.empty()) {
        // Up to the block's first line, then everything from there down (a "^C" echo too).
        std::fprintf(stderr, "\x1b[%zuA\r\x1b[J", rows_.size());
    }
}

void LiveLines::Draw() {
    for (const Row& row : rows_) {
        std::fprintf(stderr, "%s\n", row.text.c_str());
    }
    std::fflush(stderr);
}

}  // namespace lumetra
