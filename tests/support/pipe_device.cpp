/*
 * Plays the device's side of a Unix-socket connection on a background thread. The constructor
 * binds and listens before it starts that thread, so a host may connect as soon as the object
 * exists. Serve accepts one host, hands the script a DeviceEnd, then reads on until the host
 * closes. The test learns the outcome through two atomic flags, and Finished joins the thread
 * before it reads the second.
 */
#include "support/pipe_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace lumetra::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::string DeviceEnd::Receive(std::size_t count, int timeoutMs) {
    // One deadline covers all chunks: with 5000 ms and a first chunk after 3000, the next poll
    // waits at most 2000.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string bytes;
    while (bytes.size() < count) {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, MillisecondsLeft(deadline)) <= 0) {
            break;
        }
        char chunk[4096];
        // Never takes more than was asked for, so later bytes stay queued for the next Receive.
        const ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

void DeviceEnd::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, a host that has closed would kill the test process with SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string DeviceEnd::UntilClosed(int timeoutMs) {
    return Receive(std::string::npos, timeoutMs);
}

PipeDevice::PipeDevice(const PipeFolder& folder, const std::string& name, Script script)
    : path_(folder.PipePath(name).string()) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot serve " + path_);
    }
    thread_ = std::thread(&PipeDevice::Serve, this, std::move(script));
}

PipeDevice::~PipeDevice() {
    const char stop = 1;
    // Wakes Serve only while it waits for a host; after that the join lasts until the script and
    // the final read end.
    [[maybe_unused]] const ssize_t n = ::write(stop_[1], &stop, 1);
    if (thread_.joinable()) {
        thread_.join();
    }
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::unlink(path_.c_str());
}

bool PipeDevice::Finished() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return hostClosed_;
}

void PipeDevice::Serve(Script script) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, 30000) <= 0 || (fds[0].revents & POLLIN) == 0) {
        return;  // nobody came
    }
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    connected_ = true;
    DeviceEnd end(fd);
    if (script) {
        script(end);
    }
    const std::string after = end.UntilClosed();
    EXPECT_EQ(after, "") << "the host sent more than the device expected";
    // A closed connection stays readable, so this poll gives 1 at once; after a mere timeout it
    // gives 0.
    pollfd closed{fd, POLLIN, 0};
    hostClosed_ = ::poll(&closed, 1, 0) == 1;
    ::close(fd);
}

}  // namespace lumetra::test
