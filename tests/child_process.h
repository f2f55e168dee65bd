// A program of ours run as a child: arguments, captured output, a bounded wait, and no child
// left behind when a test ends early.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lumetra::test {

// Owns the process and the read end of its output pipe. status_ stays empty until the child has
// been reaped and then keeps the result. Copying is ruled out because two owners would kill and
// close the same things.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Standard output goes to a pipe (read with ReadLine) or to `stdoutFile`; standard error
    // always to `stderrFile`.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& stderrFile,
                 const std::filesystem::path& stdoutFile = {}) {
        int out[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdoutFile.empty()) {
            // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on
            // standard output does not carry the flag and stays open.
            if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of all, which must stay unchanged until posix_spawn
        // has returned.
        for (auto& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(),
                                        environ);
        posix_spawn_file_actions_destroy(&actions);
        // While the parent held this write end too, ReadLine would never see the end of the
        // output.
        if (out[1] >= 0) ::close(out[1]);
        out_ = out[0];
        if (error != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        // Only a child not yet reaped is killed: once waited for, its pid may belong to another
        // process.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // One line of standard output, waiting at most `limit`.
    std::string ReadLine(Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        std::string line;
        while (Clock::now() < deadline) {
            // Waits in slices of 50 ms so that the deadline is looked at again, and reads single
            // bytes so that nothing after the newline is lost to the next call.
            pollfd pfd{out_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) continue;
            char c;
            // At the end of the output, as at the deadline, the characters read so far are
            // returned without a newline.
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    // The exit status once the child has ended within `limit` (-signal when killed).
    std::optional<int> Wait(Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        // A known status is returned without another waitpid. The child is asked before the clock
        // is, so a limit of zero still checks once, which Running uses. Exit code 3 gives 3, death
        // by SIGKILL gives -9.
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            } else if (Clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return status_;
    }

    void Signal(int number) const { ::kill(pid_, number); }
    pid_t Pid() const { return pid_; }
    bool Running() { return !Wait(Clock::duration::zero()).has_value(); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::optional<int> status_;
};

inline std::string ReadText(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lumetra::test
