// The performance counter on POSIX systems and in the browser's worker: CLOCK_MONOTONIC, in
// nanoseconds.
#include <time.h>

#include "link/timing.h"

namespace lumetra {

std::int64_t PerfFrequency = 1'000'000'000;

void InitPerfFrequency() {
    PerfFrequency = 1'000'000'000;
}

std::int64_t QueryPerfCounter() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace lumetra
