/*
 * Fills one buffer by repeated platform reads until the count is reached, a read fails or the
 * deadline passes; the link kind's reader does the reading and waiting, and its rules settle the
 * rest.
 */
#include "link/read_loop.h"

#include "link/io_object.h"
#include "link/io_platform.h"

namespace lumetra {

std::int32_t TIOObject::TimedRead(void* buffer, std::int32_t count, Timeout timeout,
                                  const ReadRules& rules, PlatformReader& platform) {
    if (!IsOpen() || count <= 0) {
        return 0;
    }
    auto* position = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    ReadDeadline deadline(timeout);
    for (;;) {
        // After 3 of 8 bytes, the next read stores at offset 3 and asks for 5, so the buffer is
        // not overrun.
        const PlatformRead read = platform.ReadSome(position + done, count - done);
        if (read.failed) {
            // The handle goes at once, without the drain of Close: there is nothing to drain.
            ReleaseHandle();
            return rules.failureKeepsBytes ? done : 0;
        }
        platform::Trace(TraceDirection::Received, position + done, read.got);
        done += read.got;
        if (done == count) {
            return done;
        }
        if (!deadline.IsSet()) {
            deadline.Set();
            if (!rules.deadlineTestedWhenSet) {
                continue;
            }
        }
        if (deadline.Passed()) {
            return done;
        }
        platform.WaitForBytes(deadline, read.got);
    }
}

}  // namespace lumetra
