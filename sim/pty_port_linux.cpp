#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "sim/pty_port.h"

namespace lumetra::sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void make_raw(const std::string& slave_path) {
    UniqueFd slave(::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    if (!slave || ::tcgetattr(slave.get(), &settings) != 0) {
        fail("cannot open " + slave_path);
    }
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    if (::tcsetattr(slave.get(), TCSANOW, &settings) != 0) {
        fail("cannot set raw mode on " + slave_path);
    }
}

// Makes link point at target, replacing a symbolic link that is there but nothing else.
void make_link(const std::filesystem::path& link, const std::string& target) {
    struct stat status {};
    if (::lstat(link.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        throw std::runtime_error(link.string() +
                                 " exists and is not a symbolic link; not replacing it");
    }
    std::filesystem::path temporary = link;
    temporary += ".tmp-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        fail("cannot make the link " + link.string());
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        fail("cannot make the link " + link.string());
    }
}

}  // namespace

PtyPort::PtyPort(std::optional<std::filesystem::path> link) {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
        fail("cannot create a pseudo-terminal");
    }
    char path[PATH_MAX];
    if (::ptsname_r(master_.get(), path, sizeof path) != 0) {
        fail("cannot name the pseudo-terminal");
    }
    slave_path_ = path;
    make_raw(slave_path_);
    // Watched only after the simulator's own open above.
    opens_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!opens_ || ::inotify_add_watch(opens_.get(), slave_path_.c_str(), IN_OPEN) < 0) {
        fail("cannot watch " + slave_path_);
    }
    if (link) {
        make_link(*link, slave_path_);
        link_ = std::move(link);
    }
}

PtyPort::~PtyPort() {
    if (!link_) {
        return;
    }
    std::error_code error;
    if (std::filesystem::read_symlink(*link_, error) == slave_path_ && !error) {
        std::filesystem::remove(*link_, error);
    }
}

void PtyPort::add_poll_fds(std::vector<pollfd>& fds) const {
    if (!master_) {
        return;
    }
    if (connected_) {
        fds.push_back(
            {master_.get(), static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0});
    } else {
        fds.push_back({opens_.get(), POLLIN, 0});
    }
}

PortEvents PtyPort::on_poll(std::span<const pollfd> fds, std::vector<std::uint8_t>& received) {
    PortEvents events;
    for (const pollfd& fd : fds) {
        if (fd.revents == 0) {
            continue;
        }
        if (fd.fd == opens_.get()) {
            char buffer[4096];
            while (::read(opens_.get(), buffer, sizeof buffer) > 0) {
            }
            // The master stops reporting a hang-up once a host holds the slave; a host that
            // has already written and closed again still left its bytes to read.
            pollfd probe{master_.get(), POLLIN, 0};
            ::poll(&probe, 1, 0);
            if ((probe.revents & POLLHUP) == 0 || (probe.revents & POLLIN) != 0) {
                connected_ = true;
                events.connected = true;
                read_master(received, events);
            }
        } else if (fd.fd == master_.get()) {
            if ((fd.revents & POLLOUT) != 0) {
                flush();
            }
            if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                read_master(received, events);
            }
        }
    }
    return events;
}

void PtyPort::read_master(std::vector<std::uint8_t>& received, PortEvents& events) {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
        if (n > 0) {
            received.insert(received.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        // EIO: the last holder of the slave closed it.
        connected_ = false;
        events.hung_up = true;
        out_.clear();
        return;
    }
}

void PtyPort::send(std::span<const std::uint8_t> bytes) {
    if (!connected_) {
        return;
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    flush();
}

void PtyPort::flush() {
    flush_queue(out_, [this](const std::uint8_t* bytes, std::size_t size) {
        return ::write(master_.get(), bytes, size);
    });
}

void PtyPort::hang_up() {
    // Closing the master hangs the line up and throws away what the host has not read yet, so
    // the last reply would be lost whenever the host is slow to read it. A cable pulled after
    // the reply has reached the host is what the fault means: give the host a moment first.
    constexpr auto ReplyReachesHost = std::chrono::milliseconds(200);
    if (connected_) {
        std::this_thread::sleep_for(ReplyReachesHost);
    }
    connected_ = false;
    out_.clear();
    opens_.reset();
    master_.reset();
}

}  // namespace lumetra::sim
