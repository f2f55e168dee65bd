#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "link/io_platform.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"
#include "link/read_loop.h"

namespace lumetra {

namespace {

// Connects the non-blocking socket `fd` within PipeConnectLimit: 0, or the error. A Unix socket
// whose listener's queue is full answers EAGAIN at once rather than wait: it is asked again
// until the limit, and then the emulator does not accept connections (EAGAIN).
int Connect(int fd, const sockaddr_un& address) {
    const auto limit = std::chrono::steady_clock::now() + PipeConnectLimit;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return 0;
        }
        const int error = errno;
        if (error == EINPROGRESS) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                limit - std::chrono::steady_clock::now());
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) != 1) {
                return EAGAIN;
            }
            int result = 0;
            socklen_t size = sizeof result;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size);
            return result;
        }
        if (error != EAGAIN && error != EINTR) {
            return error;
        }
        if (std::chrono::steady_clock::now() + PipeConnectRetry > limit) {
            return EAGAIN;
        }
        std::this_thread::sleep_for(PipeConnectRetry);
    }
}

int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking from the start: writes must be able to return short, so that a stalled peer
    // cannot block us for good, and so must the connect.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (fd <= 2) {  // Handle 0 means "no handle": keep off the standard descriptors
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = moved;
        if (fd < 0) {
            return -1;
        }
    }
    if (const int error = Connect(fd, address); error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A pipe's platform read takes what is waiting without blocking; between two passes the read
// sleeps in poll until bytes (or the peer's end) arrive or the deadline passes, instead of
// spinning.
class PipeReader final : public PlatformReader {
  public:
    explicit PipeReader(int fd) : fd_(fd) {}

    PlatformRead ReadSome(std::uint8_t* into, std::int32_t count) override {
        const ssize_t n = ::recv(fd_, into, static_cast<std::size_t>(count), MSG_DONTWAIT);
        if (n < 0) {
            return {.failed = errno != EAGAIN && errno != EINTR};
        }
        // 0: the emulator closed its end.
        return {.got = static_cast<std::int32_t>(n), .failed = n == 0};
    }

    void WaitForBytes(const ReadDeadline& deadline, std::int32_t) override {
        const std::int64_t left = deadline.At() - QueryPerfCounter();
        if (left < 0) {
            return;
        }
        // A wait that ends on the deadline itself has not passed it: one nanosecond more.
        const auto wait = TicksToNanoseconds(left, PerfFrequency) + std::chrono::nanoseconds(1);
        const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
        const timespec until{static_cast<time_t>(seconds.count()),
                             static_cast<long>((wait - seconds).count())};
        pollfd pfd{fd_, POLLIN, 0};
        ::ppoll(&pfd, 1, &until, nullptr);
    }

  private:
    int fd_;
};

}  // namespace

TPipeIO::~TPipeIO() {
    Close();
}

bool TPipeIO::Open(const std::string& name) {
    Close();
    if (name.empty()) {
        platform::SetLastOpenError(ENOENT);
        return false;
    }
    if (!IsPlainPipeName(name)) {
        platform::SetLastOpenError(EINVAL);
        return false;
    }
    const std::string directory = PipeDirectory();
    if (!PipeDirectoryIsOurs(directory)) {
        platform::SetLastOpenError(ENOENT);
        return false;
    }
    const int fd = ConnectTo(directory + "/" + name);
    if (fd < 0) {
        platform::SetLastOpenError(errno);
        Handle = 0;
        return false;
    }
    Handle = fd;
    platform::SetLastOpenError(0);
    return true;
}

std::int32_t TPipeIO::Read(void* buffer, std::int32_t count, Timeout timeout) {
    PipeReader reader(Handle);
    return TimedRead(buffer, count, timeout, PipeReadRules, reader);
}

}  // namespace lumetra
