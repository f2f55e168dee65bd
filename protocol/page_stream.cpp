#include "protocol/page_stream.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "link/timing.h"
#include "protocol/limits.h"
#include "protocol/reply_lateness.h"
#include "protocol/timeouts.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

constexpr std::size_t PageSize = 256;
constexpr std::int32_t StartByte = 'C';
constexpr std::int32_t NextPage = 'Y';

// A page, its check byte and the loader's answer on the line.
constexpr std::int64_t ExchangeBytes = PageSize + 2;

std::uint8_t CheckByte(const std::uint8_t* page) {
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < PageSize; ++i) {
        check ^= page[i];
    }
    return check;
}

}  // namespace

StreamResult SendFlashImage(TIOObject& io, DownloadObserver& observer, TAB image) {
    if (io.ReadByte(PageReplyTimeout) != StartByte) {
        observer.ShowMessageBox(N_("Unable to init XModem"), N_("Error"));
        return {StreamEnd::NoStart, 0};
    }
    // Whole pages, never fewer bytes than the image has.
    const std::size_t padded = (image.size() + PageSize - 1) / PageSize * PageSize;
    image.resize(padded);
    const auto pages = static_cast<std::int32_t>(padded / PageSize);
    const std::string kilobytes = std::to_string(padded / 1024);
    observer.SetProgressMax(pages);

    std::int32_t page = 0;
    int refusals = 0;
    LatenessTally late(ExchangeBytes);
    const auto ended = [&](StreamEnd end, std::int32_t taken) {
        return StreamResult{end, taken, late.Result()};
    };
    while (page < pages) {
        const std::uint8_t* bytes = image.data() + static_cast<std::size_t>(page) * PageSize;
        const std::int64_t sent = QueryPerfCounter();
        io.Write(bytes, static_cast<std::int32_t>(PageSize));
        io.WriteByte(CheckByte(bytes));
        observer.SetProgressPosition(page);
        // TRANSLATORS: the status line while pages go: kilobytes sent of the image's.
        observer.SetStatus(Tr("sent {sent}/{total}KB",
                              {{"sent", std::to_string(page / 4)}, {"total", kilobytes}}));
        observer.ProcessMessages();
        const std::int64_t waiting = QueryPerfCounter();
        const std::int32_t reply = io.ReadByte(PageReplyTimeout);
        if (reply >= 0) {
            late.Add(sent, waiting, QueryPerfCounter());
        }
        if (reply == NextPage) {
            ++page;
            refusals = 0;
        } else if (reply < 0) {
            // After the last page the loader says nothing: it programs it and resets the device.
            if (page + 1 == pages) {
                return ended(StreamEnd::Sent, pages);
            }
            observer.ShowMessageBox(N_("timeout waiting for ACK"), N_("Error"));
            return ended(StreamEnd::NoAnswer, page);
        } else if (++refusals == PageRefusals) {  // 'X': a bad check byte
            observer.ShowMessageBox(N_("timeout waiting for ACK"), N_("Error"));
            return ended(StreamEnd::Refused, page);
        }
        // Between pages only: the loader then waits for a whole page and takes nothing amiss.
        if (page < pages && observer.StopRequested()) {
            return ended(StreamEnd::Stopped, page);
        }
    }
    return ended(StreamEnd::Sent, pages);
}

}  // namespace lumetra
