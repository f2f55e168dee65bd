// The link's platform layer in a browser: the monotonic counter is the worker's
// performance.now(), and the one handle is the page's serial port.
#include <time.h>

#include "link/io_platform.h"
#include "web/page_port.h"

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

namespace platform {

// The page queues the bytes on the port's writer and takes them all at once.
std::int32_t WriteSome(std::int32_t, const std::uint8_t* bytes, std::int32_t count) {
    return lumetra_port_write(bytes, count);
}

void CloseHandle(std::int32_t) {
    lumetra_port_close();
}

}  // namespace platform
}  // namespace lumetra
