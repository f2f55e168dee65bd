#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "link/exclusive_ports.h"
#include "link/io_platform.h"
#include "link/port_holders.h"
#include "link/read_loop.h"
#include "link/serial_line_posix.h"
#include "link/serial_link.h"

namespace lumetra {

namespace {

// Handle 0 means "no handle", so a port must never land on a standard descriptor (a
// process started with stdin closed would otherwise get fd 0 for its port).
int AboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > 2) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// The node a port's name opens: a path as it stands, else a name in /dev.
std::string DevicePath(const std::string& name) {
    return name.front() == '/' ? name : "/dev/" + name;
}

// Opens the port for us alone; returns the descriptor, or -1 with `failure` set. A program that
// opened the port without a lock (a modem manager probing it, a plain `cat`) would take bytes
// meant for us, and we some of its: the port is not shared, and whoever holds it is told.
int OpenExclusive(const std::string& path, OpenFailure& failure) {
    const auto held = [&](dev_t device) {
        failure = {EBUSY, FindPortHolders(device)};
        return -1;
    };
    const int fd =
        AboveStandardDescriptors(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) {
        const int error = errno;
        struct stat node {};
        if (error == EBUSY && ::stat(path.c_str(), &node) == 0) {
            return held(node.st_rdev);  // made exclusive by its holder
        }
        failure = {error, {}};
        return -1;
    }
    struct stat node {};
    if (!::isatty(fd) || ::fstat(fd, &node) != 0) {
        ::close(fd);
        failure = {ENOTTY, {}};  // never write to a regular file as if it were a port
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Its holder made it exclusive, and keeps it so: this close leaves that as it is.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return held(node.st_rdev);
        }
        failure = {error, {}};
        return -1;
    }
    if (!TakeExclusive(fd)) {
        failure = {errno, {}};
        platform::CloseHandle(fd);
        return -1;
    }
    if (HolderScan scan = FindPortHolders(node.st_rdev); !scan.Holders.empty()) {
        platform::CloseHandle(fd);  // the exclusive use ends with it
        failure = {EBUSY, std::move(scan)};
        return -1;
    }
    return fd;
}

// A serial port's platform read: returns at once with what is waiting, else waits up to
// SerialFirstByteWait for the first byte. A hang-up or an I/O error is a failure.
class SerialReader final : public PlatformReader {
  public:
    explicit SerialReader(int fd) : fd_(fd) {}

    PlatformRead ReadSome(std::uint8_t* into, std::int32_t count) override {
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(SerialFirstByteWait.count()));
        if (ready < 0) {
            return {.failed = errno != EINTR};
        }
        if (ready == 0) {
            return {};
        }
        if ((pfd.revents & POLLIN) == 0) {
            return {.failed = true};  // POLLHUP / POLLERR / POLLNVAL without data
        }
        const ssize_t n = ::read(fd_, into, static_cast<std::size_t>(count));
        if (n < 0) {
            return {.failed = errno != EAGAIN && errno != EINTR};
        }
        if (n == 0) {
            return {.failed = true};  // readable but nothing to read: the line hung up
        }
        return {.got = static_cast<std::int32_t>(n)};
    }

    // The wait is inside ReadSome.
    void WaitForBytes(const ReadDeadline&, std::int32_t) override {}

  private:
    int fd_;
};

}  // namespace

TRS232IO::~TRS232IO() {
    Close();
}

bool TRS232IO::Open(const std::string& name) {
    if (name.empty() || IsOpen()) {
        return IsOpen();
    }
    const std::string path = DevicePath(name);
    OpenFailure failure;
    const int fd = OpenExclusive(path, failure);
    if (fd < 0) {
        platform::SetLastOpenFailure(std::move(failure));
        Handle = -1;
        return false;
    }
    // A port that refuses its line settings would pass every byte at the wrong speed or
    // framing, or hold them back for flow control: it does not count as open.
    if (const int error = ConfigureSerialLine(fd); error != 0) {
        platform::CloseHandle(fd);
        platform::SetLastOpenError(error);
        Handle = -1;
        return false;
    }
    Handle = fd;
    platform::SetLastOpenError(0);
    return IsOpen();
}

std::int32_t TRS232IO::Read(void* buffer, std::int32_t count, Timeout timeout) {
    SerialReader reader(Handle);
    return TimedRead(buffer, count, timeout, SerialReadRules, reader);
}

std::string SerialPortName(const std::string& name) {
    return name;
}

bool SamePortName(const std::string& a, const std::string& b) {
    return a == b || (!a.empty() && !b.empty() && DevicePath(a) == DevicePath(b));
}

}  // namespace lumetra
