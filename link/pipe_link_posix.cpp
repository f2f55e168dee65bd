#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/io_platform.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"

namespace lumetra {

namespace {

int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Writes must be able to return short, so that a stalled peer cannot block us for good.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Sleeps in poll until bytes (or the peer's end) arrive or the deadline passes.
void WaitUntil(int fd, std::int64_t deadline) {
    const std::int64_t left = deadline - QueryPerfCounter();
    if (left < 0) {
        return;
    }
    // A wait that ends on the deadline itself has not passed it: one nanosecond more.
    const auto wait = TicksToNanoseconds(left, PerfFrequency) + std::chrono::nanoseconds(1);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
    const timespec until{static_cast<time_t>(seconds.count()),
                         static_cast<long>((wait - seconds).count())};
    pollfd pfd{fd, POLLIN, 0};
    ::ppoll(&pfd, 1, &until, nullptr);
}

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
    if (!IsOpen() || count <= 0) {
        return 0;
    }
    auto* position = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    ReadDeadline deadline(timeout);
    for (;;) {
        // Take what is waiting, at most what is still wanted, without blocking.
        const ssize_t n =
            ::recv(Handle, position + done, static_cast<std::size_t>(count - done), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            // The emulator closed its end (or the socket failed): release without a drain.
            ReleaseHandle();
            return done;
        }
        if (n > 0) {
            platform::Trace(TraceDirection::Received, position + done,
                            static_cast<std::int32_t>(n));
            done += static_cast<std::int32_t>(n);
            if (done == count) {
                return done;
            }
        }
        if (!deadline.IsSet()) {
            deadline.Set();
        }
        if (deadline.Passed()) {
            return done;
        }
        WaitUntil(Handle, deadline.At());
    }
}

}  // namespace lumetra
