/*
 * Runs one child process on Linux: the constructor spawns it with both outputs on pipes and opens
 * a pidfd, the readers take text from the pipes, and Wait reaps it. Fill is the one place that
 * reads a pipe; it appends to the buffer from which ReadLine and ReadRest take their results.
 * Waits with a deadline are polls with the time left as their timeout. Wait sets reaped_, which
 * tells the destructor whether the pid still belongs to the child.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "bench/child_process.h"

extern char** environ;

namespace lumetra::bench {

namespace {

// Rounded up, so that 0.3 ms left still waits 1 ms; clamped at 0 because poll takes a negative
// timeout as waiting without end.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    out_.fd = out[0];
    err_.fd = err[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copies, so the child keeps its standard outputs while the
    // pipes' original descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    started_ = Clock::now();
    const int error =
        ::posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    // This process must drop its write ends: while one is open, the pipes never report their end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    // An unreaped pid is not reused, so the descriptor names this child even if it has already
    // ended.
    exited_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (exited_ < 0) {
        throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
    }
}

ChildProcess::~ChildProcess() {
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_.fd, err_.fd, exited_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool ChildProcess::Fill(Pipe& pipe, Clock::time_point deadline) {
    pollfd ready{pipe.fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, MillisecondsLeft(deadline));
    // An interrupted poll counts as progress: the caller loops, and the time left is worked out
    // afresh.
    if (polled < 0 && errno == EINTR) {
        return true;
    }
    if (polled <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(pipe.fd, buffer, sizeof buffer);
    if (n > 0) {
        pipe.pending.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        pipe.ended = true;
    }
    return true;
}

std::optional<std::string> ChildProcess::ReadLine(Stream stream, Clock::time_point deadline,
                                                  Clock::time_point* at) {
    Pipe& pipe = Of(stream);
    for (;;) {
        const std::size_t end = pipe.pending.find('\n');
        if (end != std::string::npos) {
            if (at != nullptr) {
                *at = Clock::now();
            }
            std::string line = pipe.pending.substr(0, end);
            pipe.pending.erase(0, end + 1);
            return line;
        }
        // An unfinished last line stays in pending: of "a\nbc" this returns "a", then nothing, and
        // ReadRest gives "bc".
        if (pipe.ended || !Fill(pipe, deadline)) {
            return std::nullopt;
        }
    }
}

std::string ChildProcess::ReadRest(Stream stream, Clock::time_point deadline) {
    Pipe& pipe = Of(stream);
    while (!pipe.ended && Fill(pipe, deadline)) {
    }
    return std::exchange(pipe.pending, std::string());
}

long ChildProcess::ResidentPeakKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string field;
    while (status >> field) {
        // A line such as "VmHWM: 5120 kB" gives 5120; an ended but unreaped process has no such
        // line, hence the 0 below.
        if (field == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

std::optional<ChildEnd> ChildProcess::Wait(Clock::time_point deadline) {
    if (reaped_) {
        return std::nullopt;
    }
    pollfd ended{exited_, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ended, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
    }
    if (polled <= 0) {
        return std::nullopt;  // the destructor kills it
    }
    ChildEnd end;
    // Taken before the reaping; wait4 does not block here, since the pidfd has already reported
    // the end.
    end.at = Clock::now();
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, 0, &usage) != pid_) {
        throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    }
    reaped_ = true;
    // Exit status 3 gives 3; death by SIGKILL (9) gives -9.
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    end.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return end;
}

}  // namespace lumetra::bench
