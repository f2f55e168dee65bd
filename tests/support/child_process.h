// A program of ours run as a child, by the tests and by the benchmark: its outputs on pipes,
// read line by line as they come, or in files; a bounded wait for its end with the processor
// time it used; and no child left behind when the caller ends early.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::test {

// How a child ended.
struct ChildEnd {
    int status = 0;                            // the exit status, or minus the signal that ended it
    std::chrono::steady_clock::time_point at;  // when the end was seen
    double cpuSeconds = 0;                     // user + system
};

// Where a child's standard output and standard error go: a file, or, for an empty path, a
// pipe that ChildProcess::ReadLine and ReadRest read.
struct ChildOutputs {
    std::filesystem::path out = {};
    std::filesystem::path err = {};
};

class ChildProcess {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Stream { Out, Err };

    // Starts argv[0] with this process's environment and standard input from /dev/null.
    // Throws std::runtime_error when it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv, const ChildOutputs& outputs = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed.
    ~ChildProcess();

    // Taken just before the program was started.
    Clock::time_point Started() const { return started_; }

    // The next line of a stream on a pipe, without its line end; nothing once the stream has
    // ended or the deadline has passed. `at` gets the moment the line arrived.
    std::optional<std::string> ReadLine(Stream stream, Clock::time_point deadline,
                                        Clock::time_point* at = nullptr);
    // Everything a stream on a pipe still holds, up to its end or the deadline.
    std::string ReadRest(Stream stream, Clock::time_point deadline);

    // The largest resident size the running program has reached so far, in KiB (0 once it
    // has ended). Not the ru_maxrss of its end: a program started by posix_spawn inherits
    // there the peak of the process that started it.
    long ResidentPeakKiB() const;

    // The end of the program once it has ended by the deadline, and every time after that;
    // nothing while it still runs.
    std::optional<ChildEnd> Wait(Clock::time_point deadline);
    bool Running() { return !Wait(Clock::now()).has_value(); }

    void Signal(int number) const;
    pid_t Pid() const { return pid_; }

  private:
    struct Pipe {
        int fd = -1;
        std::string pending;
        bool ended = false;
    };
    Pipe& Of(Stream stream) { return stream == Stream::Out ? out_ : err_; }
    // Reads what the pipe has; false once the deadline has passed with nothing new.
    bool Fill(Pipe& pipe, Clock::time_point deadline);
    void CloseReadEnds();

    pid_t pid_ = -1;
    int exited_ = -1;  // a descriptor that becomes readable when the child ends
    std::optional<ChildEnd> end_;
    Clock::time_point started_;
    Pipe out_, err_;
};

// A file's whole contents; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);

}  // namespace lumetra::test
