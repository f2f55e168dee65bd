// The far end of a serial line for the Windows tests under Wine: a pseudo-terminal whose
// slave is reached through a symbolic link (which Wine maps to a COM port). Every byte that
// arrives is sent back unchanged; without input the line stays silent.
//
//   pty_echo LINK    makes LINK, prints "ready" once it is there, echoes until SIGTERM or
//                    SIGINT, then removes LINK.
//   pty_echo --stalled LINK
//                    the same, but the line takes nothing: its output is held stopped (as
//                    by a stalled adapter), so that every write to the port waits.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

bool WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool stalled = argc == 3 && std::strcmp(argv[1], "--stalled") == 0;
    if (argc != 2 && !stalled) {
        std::fprintf(stderr, "usage: pty_echo [--stalled] LINK\n");
        return 2;
    }
    const char* link = argv[argc - 1];
    int master = -1;
    int slave = -1;
    char slaveName[128] = {};
    if (::openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        std::perror("pty_echo: openpty");
        return 1;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // The slave stays open here too: while Wine has the port closed, the master then reads
    // nothing instead of failing with EIO.
    ::unlink(link);
    if (::symlink(slaveName, link) != 0) {
        std::perror("pty_echo: symlink");
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = RequestStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);

    char buffer[4096];
    int status = 0;
    while (stalled && stopRequested == 0) {
        // Held stopped again and again: whoever opens the port may set the line anew.
        ::tcflow(slave, TCOOFF);
        ::usleep(50 * 1000);
    }
    while (stopRequested == 0) {
        pollfd pfd{master, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, 200);
        if (ready < 0 && errno != EINTR) {
            status = 1;
            break;
        }
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0 || !WriteAll(master, buffer, static_cast<std::size_t>(n))) {
            std::perror("pty_echo: the pty failed");
            status = 1;
            break;
        }
    }
    ::unlink(link);
    ::close(slave);
    ::close(master);
    return status;
}
