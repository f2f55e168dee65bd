#include "cli/fleet/live_lines.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "cli/output/cli_observer.h"
#include "cli/output/console.h"
#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// Ports in the order people count them: ttyUSB2 before ttyUSB10, /dev/pts/6 before
// /dev/pts/11.
bool PortBefore(const std::string& a, const std::string& b) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t iEnd = a.find_first_not_of("0123456789", i);
            const std::size_t jEnd = b.find_first_not_of("0123456789", j);
            std::string x = a.substr(i, iEnd - i), y = b.substr(j, jEnd - j);
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size() || x != y) {
                return x.size() != y.size() ? x.size() < y.size() : x < y;
            }
            i = iEnd == std::string::npos ? a.size() : iEnd;
            j = jEnd == std::string::npos ? b.size() : jEnd;
        } else if (a[i] != b[j]) {
            return a[i] < b[j];
        } else {
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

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
    // Lines and rows name ports and files: shown, never obeyed by the terminal.
    std::fprintf(stderr, "%s\n", TerminalLines(line).c_str());
    Draw();
}

void LiveLines::PrintOut(const std::string& line) {
    const std::lock_guard lock(mutex_);
    Wipe();
    std::fflush(stderr);
    std::printf("%s\n", TerminalLines(line).c_str());
    std::fflush(stdout);
    Draw();
}

void LiveLines::WarnOnce() {
    {
        const std::lock_guard lock(mutex_);
        if (std::exchange(warned_, true)) {
            return;
        }
    }
    const SpeakingIn reader(ReaderLanguage());
    Print(
        Tr("warning: stopping now leaves the calculators without a working system; the "
           "downloads go on"));
    Print(Tr("press Ctrl-C again to stop each after its current page"));
}

// The devices' lines are asked for without the lock: a device holds its own lock when it says
// a line here, so taking the two the other way round could leave both waiting.
void LiveLines::Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!changed_.wait(lock, stop, [&] { return !devices_.empty(); })) {
            break;
        }
        auto devices = devices_;
        lock.unlock();
        // In one order and aligned, whenever each device came.
        std::sort(devices.begin(), devices.end(),
                  [](const auto& a, const auto& b) { return PortBefore(a->Port(), b->Port()); });
        std::size_t portWidth = 0;
        for (const auto& device : devices) {
            portWidth = std::max(portWidth, device->Port().size());
        }
        const int width = std::max(TerminalColumns() - 1, 1);
        std::vector<Row> rows;
        for (const auto& device : devices) {
            rows.push_back({device.get(), device->LiveLine(width, portWidth)});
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
        std::fprintf(stderr, "%s\n", TerminalText(row.text).c_str());
    }
    std::fflush(stderr);
}

}  // namespace lumetra
