#include "protocol/line_drain.h"

#include "protocol/limits.h"

namespace lumetra {

bool DrainUntilQuiet(TIOObject& io) {
    std::uint8_t scratch[64];
    const std::int64_t limit = DeadlineAfter(LineDrainLimit);
    for (std::int32_t drained = 0; drained <= LineDrainBytes && !DeadlinePassed(limit);) {
        const std::int32_t got = io.Read(scratch, sizeof scratch, LineQuietTimeout);
        if (got == 0) {
            return true;
        }
        drained += got;
    }
    return false;
}

}  // namespace lumetra
