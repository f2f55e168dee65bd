#include "protocol/flash_read.h"

#include <algorithm>

#include "protocol/line_drain.h"
#include "protocol/monitor.h"
#include "protocol/timeouts.h"

namespace lumetra {

namespace {

constexpr std::int32_t WordSize = 4;
constexpr std::int32_t WordsPerPage = FlashPageSize / WordSize;
// A read-word command ("wAAAAAAAA,4#") and its answer on the line.
constexpr std::int64_t ExchangeBytes = 12 + WordSize;
}  // namespace

bool ReconnectMonitor(TIOObject& io) {
    return DrainUntilQuiet(io) && ConnectMonitor(io) && DrainUntilQuiet(io);
}

ReadResult ReadPages(TIOObject& io, DownloadObserver& observer, std::uint32_t address,
                     std::int32_t pages) {
    ReadResult result{ReadEnd::Read, {}};
    result.Bytes.resize(static_cast<std::size_t>(pages) * FlashPageSize);
    observer.SetProgressMax(pages);
    if (!DrainUntilQuiet(io)) {
        result.End = ReadEnd::MonitorSilent;
        result.PortLost = !io.IsOpen();
        return result;
    }
    auto* out = reinterpret_cast<std::uint8_t*>(result.Bytes.data());
    LatenessTally late(ExchangeBytes);
    for (std::int32_t page = 0; page < pages; ++page) {
        for (std::int32_t word = 0; word < WordsPerPage; ++word) {
            const std::uint32_t at =
                address + static_cast<std::uint32_t>((page * WordsPerPage + word) * WordSize);
            int retries = 0;
            for (;;) {
                if (observer.StopRequested()) {
                    result.End = ReadEnd::Stopped;
                    result.Late = late.Result();
                    return result;
                }
                const std::int64_t sent = QueryPerfCounter();
                SendString(io, ReadWordCommand(at));
                const std::int64_t waiting = QueryPerfCounter();
                // The answer is read before the next command goes: the monitor does not take
                // a command while it answers one.
                if (io.Read(out, WordSize, ReadWordTimeout) == WordSize) {
                    late.Add(sent, waiting, QueryPerfCounter());
                    break;
                }
                if (retries == WordRetries || !io.IsOpen()) {
                    result.Late = late.Result();
                    result.End = ReadEnd::WordLost;
                    result.Address = at;
                    result.PortLost = !io.IsOpen();
                    return result;
                }
                ++retries;
                ++result.Retries;
                // A word that went astray: the monitor is woken once more.
                ReconnectMonitor(io);
            }
            out += WordSize;
        }
        observer.SetProgressPosition(page);
        observer.ProcessMessages();
    }
    result.Late = late.Result();
    return result;
}

std::string PaddedImage(const std::string& image) {
    std::string padded = image;
    const std::size_t pages = (image.size() + FlashPageSize - 1) / FlashPageSize;
    padded.resize(pages * FlashPageSize, '\0');
    return padded;
}

std::vector<std::int32_t> DifferingPages(const std::string& flash, const std::string& image) {
    const std::string padded = PaddedImage(image);
    const std::size_t length = std::max(flash.size(), padded.size());
    std::vector<std::int32_t> pages;
    for (std::size_t at = 0; at < length; at += FlashPageSize) {
        const auto page = [&](const std::string& bytes) {
            return at < bytes.size() ? bytes.substr(at, FlashPageSize) : std::string();
        };
        if (page(flash) != page(padded)) {
            pages.push_back(static_cast<std::int32_t>(at / FlashPageSize));
        }
    }
    return pages;
}

}  // namespace lumetra
