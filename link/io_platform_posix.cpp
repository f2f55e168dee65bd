#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "link/exclusive_ports.h"
#include "link/io_platform.h"

namespace lumetra {

namespace platform {

std::int32_t WriteSome(std::int32_t handle, const std::uint8_t* bytes, std::int32_t count) {
    for (;;) {
        pollfd pfd{handle, POLLOUT, 0};
        // A peer that takes nothing for WriteStall has stopped reading: the write fails.
        const int ready =
            ::poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(WriteStall).count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || (pfd.revents & (POLLERR | POLLNVAL)) != 0) {
            return -1;
        }
        // send() keeps a vanished pipe peer from raising SIGPIPE; a tty is not a socket.
        ssize_t n = ::send(handle, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(handle, bytes, static_cast<std::size_t>(count));
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return n < 0 ? -1 : static_cast<std::int32_t>(n);
    }
}

void CloseHandle(std::int32_t handle) {
    // A serial port we made exclusive would stay so after our close (exclusive_ports.h).
    GiveBackExclusive(handle);
    ::close(handle);
}

}  // namespace platform
}  // namespace lumetra
