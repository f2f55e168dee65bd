// A pty server of the kind that keeps its slave open between clients (socat, an emulator's
// serial bridge): a new pseudo-terminal whose every byte is relayed to and from another serial
// port, the calculator's.
//
//   pty_relay PORT   opens PORT, makes the pty, prints "PORT <its slave>" once both are there,
//                    relays until SIGTERM or SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

void MakeRaw(int fd) {
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &raw);
}

// What `from` has, all of it written to `to`; false when either end failed. A pty whose slave
// no client has open reads EIO on its master: that is no failure while its slave is ours.
bool Relay(int from, int to) {
    char buffer[4096];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN || errno == EIO;
    }
    for (ssize_t done = 0; done < n;) {
        const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
        if (written < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
        done += written > 0 ? written : 0;
    }
    return n > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pty_relay PORT\n");
        return 2;
    }
    const int port = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    int master = -1;
    int slave = -1;
    char slaveName[128] = {};
    if (port < 0 || ::openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        std::perror("pty_relay");
        return 1;
    }
    MakeRaw(port);
    MakeRaw(slave);  // and kept open, as such servers do

    struct sigaction action {};
    action.sa_handler = RequestStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::printf("PORT %s\n", slaveName);
    std::fflush(stdout);

    int status = 0;
    while (stopRequested == 0) {
        pollfd fds[] = {{master, POLLIN, 0}, {port, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 200);
        if (ready < 0 && errno != EINTR) {
            status = 1;
            break;
        }
        const bool fine = ready <= 0 || (((fds[0].revents & POLLIN) == 0 || Relay(master, port)) &&
                                         ((fds[1].revents & POLLIN) == 0 || Relay(port, master)));
        if (!fine) {
            std::perror("pty_relay: a line failed");
            status = 1;
            break;
        }
    }
    ::close(slave);
    ::close(master);
    ::close(port);
    return status;
}
