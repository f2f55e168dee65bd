/*
 * Turns timeouts into absolute counter readings; PerfFrequency must be set before DeadlineAfter
 * runs.
 */
#include "link/timing.h"

namespace lumetra {

std::int64_t DeadlineAfter(Timeout timeout) {
    return QueryPerfCounter() + TimeoutTicks(PerfFrequency, timeout);
}

bool DeadlinePassed(std::int64_t deadline) {
    return QueryPerfCounter() > deadline;
}

}  // namespace lumetra
