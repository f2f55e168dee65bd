/*
 * Starts a program with posix_spawn, reads its output through pipes and waits for its end against
 * a deadline. The constructor queues the redirections, spawns the child and opens a pidfd, so that
 * Wait can poll for the end just as Fill polls a pipe for data. ReadLine and ReadRest share each
 * pipe's pending buffer, which Fill extends. Once Wait has reaped the child it keeps the result in
 * end_, and from then on no signal goes to the pid, because the kernel may give it to another
 * process.
 */
#include "support/child_process.h"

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
#include <iterator>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace lumetra::test {

namespace {

using Clock = ChildProcess::Clock;

// Rounds up, so 0.3 ms left becomes 1 and poll does not give up before the deadline. A passed
// deadline becomes 0, a check without waiting; a negative timeout would make poll wait without
// limit.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

std::runtime_error SystemError(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

// The spawn's file actions, and the write ends of the pipes that the child gets.
class Redirections {
  public:
    Redirections() { posix_spawn_file_actions_init(&actions_); }
    Redirections(const Redirections&) = delete;
    Redirections& operator=(const Redirections&) = delete;
    ~Redirections() {
        posix_spawn_file_actions_destroy(&actions_);
        CloseChildEnds();
    }

    // `target` goes to `file`, or to a new pipe whose read end is returned (-1 for a file).
    int Add(int target, const std::filesystem::path& file) {
        if (!file.empty()) {
            posix_spawn_file_actions_addopen(&actions_, target, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
            return -1;
        }
        int ends[2];
        // O_CLOEXEC keeps both original ends out of the started program; the dup2 action below
        // makes a copy without that flag, so the child holds just its target descriptor.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw SystemError("pipe2", errno);
        }
        posix_spawn_file_actions_adddup2(&actions_, ends[1], target);
        childEnds_.push_back(ends[1]);
        return ends[0];
    }
    void Input(const char* file) {
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, file, O_RDONLY, 0);
    }
    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    // Once the child has its copies, ours must go: a reader sees the end of the stream only
    // when every write end is closed.
    void CloseChildEnds() {
        for (const int fd : childEnds_) {
            ::close(fd);
        }
        childEnds_.clear();
    }

  private:
    posix_spawn_file_actions_t actions_;
    std::vector<int> childEnds_;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOutputs& outputs) {
    Redirections redirections;
    redirections.Input("/dev/null");
    try {
        out_.fd = redirections.Add(STDOUT_FILENO, outputs.out);
        err_.fd = redirections.Add(STDERR_FILENO, outputs.err);
    } catch (...) {
        // The destructor does not run when a constructor throws, so a read end opened by the first
        // Add has to be closed here.
        CloseReadEnds();
        throw;
    }
    // A stream sent to a file counts as ended from the start, so ReadLine and ReadRest return at
    // once instead of polling descriptor -1.
    out_.ended = out_.fd < 0;
    err_.ended = err_.fd < 0;

    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    started_ = Clock::now();
    // argv[0] must be a path, since posix_spawn does not search PATH. It returns its error number
    // instead of setting errno.
    const int error = ::posix_spawn(&pid_, pointers[0], redirections.Actions(), nullptr,
                                    pointers.data(), environ);
    redirections.CloseChildEnds();
    if (error != 0) {
        CloseReadEnds();
        throw SystemError("cannot start " + argv[0], error);
    }
    // A child that has already ended stays a zombie until it is waited for, so pid_ still names it
    // here.
    exited_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (exited_ < 0) {
        const int openError = errno;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        CloseReadEnds();
        throw SystemError("pidfd_open", openError);
    }
}

void ChildProcess::CloseReadEnds() {
    for (Pipe* pipe : {&out_, &err_}) {
        if (pipe->fd >= 0) {
            ::close(pipe->fd);
        }
        pipe->fd = -1;
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !end_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    CloseReadEnds();
    if (exited_ >= 0) {
        ::close(exited_);
    }
}

bool ChildProcess::Fill(Pipe& pipe, Clock::time_point deadline) {
    pollfd ready{pipe.fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, MillisecondsLeft(deadline));
    // An interrupted poll counts as progress: the caller loops and calls again with the time left
    // worked out afresh.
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
        // A last line without a line end is not returned here; it stays in pending, where ReadRest
        // can fetch it.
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
    // Scans word by word for the label and takes the number after it. An ended child has no such
    // entry, which gives 0.
    while (status >> field) {
        if (field == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

std::optional<ChildEnd> ChildProcess::Wait(Clock::time_point deadline) {
    if (end_) {
        return end_;
    }
    pollfd ended{exited_, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ended, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
    }
    if (polled <= 0) {
        return std::nullopt;
    }
    ChildEnd end;
    end.at = Clock::now();
    int status = 0;
    rusage usage{};
    // The pidfd has reported the end, so this does not block; it reaps the child, which can be
    // done just once.
    if (::wait4(pid_, &status, 0, &usage) != pid_) {
        throw SystemError("wait4", errno);
    }
    // Exit status 3 gives 3; an end by SIGTERM, signal 15, gives -15.
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    end.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    end_ = end;
    return end_;
}

void ChildProcess::Signal(int number) const {
    if (!end_) {
        ::kill(pid_, number);
    }
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace lumetra::test
