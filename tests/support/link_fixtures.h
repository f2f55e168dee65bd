// Real kernel objects on the far end of a link: a pseudo-terminal pair and a pipe server (in
// a PipeFolder, support/pipe_folder.h).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace lumetra::test {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads what arrives on `fd` within `ms` milliseconds of silence.
inline std::string Drain(int fd, int ms = 200) {
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, ms) <= 0 || (pfd.revents & POLLIN) == 0)
            return got;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

inline void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// The device side of a serial line: the master of a pty whose slave the link opens.
struct PtyDevice {
    int master = -1;
    std::string slavePath;

    PtyDevice() {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            std::abort();
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        ::close(slave);  // the link opens it by name
        slavePath = name;
    }
    ~PtyDevice() { HangUp(); }
    void HangUp() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

// An emulator's pipe: a listening Unix socket that accepts one client at a time.
struct PipeServer {
    int listener = -1;
    int client = -1;

    PipeServer(const std::filesystem::path& directory, const std::string& name) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (directory / name).string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0) {
            std::abort();
        }
    }
    ~PipeServer() {
        CloseClient();
        if (listener >= 0)
            ::close(listener);
    }
    // Accepts the link's connection (it is already queued once Open has returned).
    int Accept() {
        pollfd pfd{listener, POLLIN, 0};
        if (::poll(&pfd, 1, 2000) != 1)
            return -1;
        client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return client;
    }
    void CloseClient() {
        if (client >= 0)
            ::close(client);
        client = -1;
    }
};

}  // namespace lumetra::test
