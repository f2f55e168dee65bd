#include "protocol/reply_lateness.h"

#include <algorithm>

#include "link/timing.h"

namespace lumetra {

namespace {

// Ten bits a byte at 115,200 baud.
constexpr std::int64_t LineBytesPerSecond = 11520;

}  // namespace

LatenessTally::LatenessTally(std::int64_t exchangeBytes)
    : wire_(exchangeBytes * PerfFrequency / LineBytesPerSecond) {}

void LatenessTally::Add(std::int64_t sent, std::int64_t waiting, std::int64_t answered) {
    if (waiting - sent <= wire_) {
        ticks_ += std::max<std::int64_t>(0, answered - sent - wire_);
        ++replies_;
    }
}

ReplyLateness LatenessTally::Result() const {
    if (replies_ == 0) {
        return {};
    }
    return {replies_,
            static_cast<double>(ticks_) * 1000 / static_cast<double>(PerfFrequency) / replies_};
}

}  // namespace lumetra
