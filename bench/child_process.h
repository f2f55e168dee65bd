// A program the benchmark runs: its output read line by line as it comes, and at its end its
// exit status, processor time and peak resident size.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::bench {

using Clock = std::chrono::steady_clock;

struct ChildEnd {
    int status = 0;  // the exit status, or minus the signal that ended it
    Clock::time_point at;
    double cpuSeconds = 0;  // user + system
};

class ChildProcess {
  public:
    enum class Stream { Out, Err };

    // Starts argv[0] with this process's environment, standard input from /dev/null and both
    // outputs on pipes. Throws std::runtime_error when it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed.
    ~ChildProcess();

    // Taken just before the program was started.
    Clock::time_point Started() const { return started_; }

    // The next line of the stream, without its line end; nothing once the stream has ended
    // or the deadline has passed. `at` gets the moment the line arrived.
    std::optional<std::string> ReadLine(Stream stream, Clock::time_point deadline,
                                        Clock::time_point* at = nullptr);
    // Everything the stream still holds, up to its end or the deadline.
    std::string ReadRest(Stream stream, Clock::time_point deadline);

    // The largest resident size the running program has reached so far, in KiB (0 once it
    // has ended). Not the ru_maxrss of its end: a program started by posix_spawn inherits
    // there the peak of the process that started it.
    long ResidentPeakKiB() const;

    // The end of the program; at the deadline it is killed and nothing is returned.
    std::optional<ChildEnd> Wait(Clock::time_point deadline);

  private:
    struct Pipe {
        int fd = -1;
        std::string pending;
        bool ended = false;
    };
    Pipe& Of(Stream stream) { return stream == Stream::Out ? out_ : err_; }
    // Reads what the pipe has; false once the deadline has passed with nothing new.
    bool Fill(Pipe& pipe, Clock::time_point deadline);

    pid_t pid_ = -1;
    int exited_ = -1;  // a descriptor that becomes readable when the child ends
    bool reaped_ = false;
    Clock::time_point started_;
    Pipe out_, err_;
};

}  // namespace lumetra::bench
