#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/pipe_name.h"
#include "sim/pipe_port.h"

namespace lumetra::sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_un socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the array is refused as well, since the terminating NUL needs a place.
    if (path.native().size() >= sizeof address.sun_path) {
        throw std::runtime_error("the pipe path " + path.string() + " is too long for a socket");
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

// A socket left behind by a simulator that died is removed; one that answers is somebody's.
void clear_old_socket(const std::filesystem::path& path, const std::string& name) {
    struct stat status {};
    // Nothing at the path is the normal case. lstat looks at the entry itself, so a symbolic link
    // is refused below and not followed.
    if (::lstat(path.c_str(), &status) != 0) {
        return;
    }
    if (!S_ISSOCK(status.st_mode)) {
        throw std::runtime_error(path.string() + " exists and is not a socket; not replacing it");
    }
    const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = socket_address(path);
    // A connection succeeds only while some process still listens, which tells a live socket from
    // a leftover file.
    if (probe &&
        ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        throw std::runtime_error("the pipe " + name + " is already served by another program");
    }
    ::unlink(path.c_str());
}

}  // namespace

std::filesystem::path pipe_directory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as unset; otherwise the path would become relative to the
    // working directory.
    const std::filesystem::path directory =
        runtime != nullptr && *runtime != '\0'
            ? std::filesystem::path(runtime) / "lumetra-pipe"
            : std::filesystem::path("/tmp") / ("lumetra-pipe-" + std::to_string(::getuid()));
    // An existing entry is accepted here because its type, owner and mode are checked next.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("cannot create the pipe directory " + directory.string());
    }
    struct stat status {};
    // With lstat a symbolic link fails the directory test, even one that points to a directory.
    if (::lstat(directory.c_str(), &status) != 0) {
        fail("cannot use the pipe directory " + directory.string());
    }
    if (!S_ISDIR(status.st_mode)) {
        throw std::runtime_error("the pipe directory " + directory.string() +
                                 " is not a directory");
    }
    if (status.st_uid != ::getuid()) {
        throw std::runtime_error("the pipe directory " + directory.string() +
                                 " belongs to another user; not using it");
    }
    if ((status.st_mode & 0777) != 0700 && ::chmod(directory.c_str(), 0700) != 0) {
        fail("cannot make the pipe directory " + directory.string() + " private");
    }
    return directory;
}

PipePort::PipePort(std::string name) : name_(std::move(name)) {
    if (name_.empty() || name_ == "." || name_ == ".." ||
        name_.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        throw std::runtime_error("'" + name_ + "' cannot name a pipe: no '/' and not . or ..");
    }
    if (!listed_pipe_name(name_)) {
        throw std::runtime_error("no host would list the pipe '" + name_ + "': " + kPipeNameRule);
    }
    path_ = pipe_directory() / name_;
    clear_old_socket(path_, name_);

    const sockaddr_un address = socket_address(path_);
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener_ ||
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("cannot serve the pipe " + path_.string());
    }
    struct stat status {};
    if (::stat(path_.c_str(), &status) == 0) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
    if (::listen(listener_.get(), 4) != 0) {
        const int error = errno;
        remove_socket_file();
        errno = error;
        fail("cannot serve the pipe " + path_.string());
    }
}

PipePort::~PipePort() {
    remove_socket_file();
}

void PipePort::remove_socket_file() {
    struct stat status {};
    // Another program may have put its own socket at this path since; the comparison leaves that
    // one alone. Zeroing inode_ makes a second call, as from the destructor after hang_up, do
    // nothing.
    if (inode_ != 0 && ::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ &&
        status.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
    inode_ = 0;
}

void PipePort::add_poll_fds(std::vector<pollfd>& fds) const {
    if (listener_) {
        fds.push_back({listener_.get(), POLLIN, 0});
    }
    if (host_) {
        // Asks for writability only while output is queued; an idle socket is nearly always
        // writable and would make every poll return at once.
        fds.push_back({host_.get(), static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0});
    }
}

PortEvents PipePort::on_poll(std::span<const pollfd> fds, std::vector<std::uint8_t>& received) {
    PortEvents events;
    for (const pollfd& fd : fds) {
        if (fd.revents == 0) {
            continue;
        }
        if (fd.fd == listener_.get()) {
            accept_host(events);
        } else if (host_ && fd.fd == host_.get()) {
            if ((fd.revents & POLLOUT) != 0) {
                flush();
            }
            // A hang-up is also handled by reading, which collects the bytes still buffered before
            // the end is seen.
            if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                read_host(received, events);
            }
        }
    }
    return events;
}

void PipePort::accept_host(PortEvents& events) {
    // Takes all waiting connections until accept4 fails. The first becomes the host if there is
    // none; the others go out of scope at the end of their turn.
    for (;;) {
        UniqueFd host(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!host) {
            return;
        }
        if (!host_) {
            host_ = std::move(host);
            events.connected = true;
        }
    }
}

void PipePort::read_host(std::vector<std::uint8_t>& received, PortEvents& events) {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(host_.get(), buffer, sizeof buffer, 0);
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
        // Reached on an orderly close or a real error. Output meant for the departed host is
        // dropped so that the next one does not receive it, while bytes already in received stay
        // for the caller.
        host_.reset();
        out_.clear();
        events.hung_up = true;
        return;
    }
}

void PipePort::send(std::span<const std::uint8_t> bytes) {
    if (!host_) {
        return;
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    flush();
}

void PipePort::flush() {
    flush_queue(out_, [this](const std::uint8_t* bytes, std::size_t size) {
        // Without MSG_NOSIGNAL, writing to a host that has gone would raise SIGPIPE and by default
        // end the process; here it becomes an error, on which flush_queue empties the queue.
        return ::send(host_.get(), bytes, size, MSG_NOSIGNAL);
    });
}

// Closes the listener too, so no later host can connect, and add_poll_fds then adds nothing.
void PipePort::hang_up() {
    host_.reset();
    listener_.reset();
    out_.clear();
    remove_socket_file();
}

}  // namespace lumetra::sim
