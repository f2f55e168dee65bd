/*
 * Adds up the line time of all bytes and the protocol's waits, in seconds, with no overlap between
 * the two.
 */
#include "bench/line_model.h"

#include <algorithm>

namespace lumetra::bench {

namespace {
constexpr double WakeSleep = 0.001;
constexpr double ModeSleep = 0.010;
constexpr double SilenceAfterLastPage = 1024.0 / 1024.0;
constexpr double DrainRead = 100.0 / 1024.0;
}  // namespace

double ModelSeconds(const LineSettings& line) {
    const double byteTime = 10.0 / line.baud;
    const double program = line.programMs / 1000.0;
    const double latency = line.latencyMs / 1000.0;
    // The larger wait counts, not the sum: a latency of 16 ms gives 16 ms here, one of 2 ms gives
    // 10.
    return static_cast<double>(HostBytes + DeviceBytes) * byteTime + WakeSleep +
           std::max(ModeSleep, latency) + AnsweredPages * (program + latency) +
           OtherAwaitedReplies * latency + SilenceAfterLastPage + DrainRead;
}

}  // namespace lumetra::bench
