// The link's platform layer in a browser: the one handle is the page's serial port. The counter
// is link/clock_posix.cpp's.
#include "link/io_platform.h"
#include "web/page_port.h"

namespace lumetra {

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
