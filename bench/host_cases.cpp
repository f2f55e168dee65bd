/*
 * Measures two costs on the host: listing ports while four Unix sockets listen in the pipe
 * directory, and starting a window program in a child process. Both functions collect one figure
 * per run and throw at the first failure, so a caller never gets a partly filled result. The
 * sockets live as long as the port timing does, and their destructors remove them whether it
 * returns or throws.
 */
#include "bench/host_cases.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "link/io_object.h"
#include "link/pipe_link.h"
#include "support/child_process.h"

namespace lumetra::bench {

namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using Clock = ChildProcess::Clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An emulator's pipe: a listening socket in the pipe directory, gone with the object.
class ListeningPipe {
  public:
    explicit ListeningPipe(const std::string& path) : path_(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The terminating zero needs a byte too, so a path exactly as long as sun_path is refused
        // as well.
        if (path.size() >= sizeof address.sun_path) {
            throw std::runtime_error("the pipe path " + path + " is too long");
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The tests run in order and stop at the first failure. bind makes the socket's file, and
        // fails if the path already exists.
        if (fd_ < 0 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 1) != 0) {
            // Kept at once, since close and the building of the message may change errno. The
            // descriptor is closed here because a constructor that throws gets no destructor call.
            const int error = errno;
            if (fd_ >= 0) {
                ::close(fd_);
            }
            throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(error));
        }
    }
    // A copy would close the same descriptor and unlink the same path a second time.
    ListeningPipe(const ListeningPipe&) = delete;
    ListeningPipe& operator=(const ListeningPipe&) = delete;
    ~ListeningPipe() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

std::vector<double> TimePortRefresh(int runs, int calls) {
    const std::string directory = PipeDirectory();
    // A directory that is already there will do; any other failure ends the benchmark.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot make " + directory + ": " + std::strerror(errno));
    }
    const std::vector<std::string> names = {"QZ1", "QZ2", "QZ3", "QZ4"};
    // Held by pointer because a ListeningPipe can be neither copied nor moved, which a growing
    // vector would need.
    std::vector<std::unique_ptr<ListeningPipe>> pipes;
    for (const std::string& name : names) {
        pipes.push_back(std::make_unique<ListeningPipe>(directory + "/" + name));
    }
    // Checked once, outside the timing: a list without these pipes would give figures for a
    // different amount of work.
    const TStringList listed = TIOObject::GetPortList();
    for (const std::string& name : names) {
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
            throw std::runtime_error("GetPortList does not list the pipe " + name);
        }
    }

    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        for (int call = 0; call < calls; ++call) {
            TIOObject::GetPortList();
        }
        // The mean over the run: 50 calls in 0.1 s give 0.002. `calls` must be above zero, as it
        // is the divisor.
        seconds.push_back(SecondsSince(start) / calls);
    }
    return seconds;
}

WindowStartup TimeWindowStartup(const std::string& program, int runs) {
    WindowStartup figures;
    for (int run = 0; run < runs; ++run) {
        ChildProcess window({program});
        Clock::time_point shown;
        // Each deadline is a point in time, so the 10 s for the exit count from the return of
        // ReadLine, not from the start.
        const auto line = window.ReadLine(ChildProcess::Stream::Out, Clock::now() + 30s, &shown);
        const auto end = window.Wait(Clock::now() + 10s);
        double glyphSeconds = 0;
        // The order matters: `line` and `end` are tested before they are dereferenced. A run
        // counts only if the line parses and the process ended with status 0.
        if (!line || std::sscanf(line->c_str(), "shown %lf", &glyphSeconds) != 1 || !end ||
            end->status != 0) {
            throw std::runtime_error("the window did not start: " +
                                     window.ReadRest(ChildProcess::Stream::Err, Clock::now() + 1s));
        }
        // This span is taken from outside the process, while the glyph figure is the one the
        // process measured and printed itself.
        figures.shown.push_back(std::chrono::duration<double>(shown - window.Started()).count());
        figures.glyphSets.push_back(glyphSeconds);
    }
    return figures;
}

}  // namespace lumetra::bench
