#include "sim/simulator_set.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/simulator.h"
#include "sim/unique_fd.h"

namespace lumetra::sim {

namespace {

constexpr int kSetupFailed = 2;
const std::string kNumber = "{n}";

std::string numbered(std::string text, unsigned n) {
    const std::string number = std::to_string(n);
    for (auto at = text.find(kNumber); at != std::string::npos;
         at = text.find(kNumber, at + number.size())) {
        text.replace(at, kNumber.size(), number);
    }
    return text;
}

// Several simulators sharing a file or a port would overwrite or refuse each other.
void require_number(const std::optional<std::string>& value, const char* option) {
    if (value && value->find(kNumber) == std::string::npos) {
        throw std::invalid_argument(std::string(option) +
                                    " must hold {n} with --count: each simulator needs its own");
    }
}

[[noreturn]] void fail(const char* what, int error) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

// Runs in the child: one simulator, its port's name sent up `port_out`; never returns.
[[noreturn]] void run_child(const Options& options, unsigned n, pid_t parent, int port_out) {
    // A simulator never outlives the lumetra-sim that announced it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        ::_exit(kSetupFailed);
    }
    // Until the simulator watches them itself, an interrupt ends the child as it ends any
    // program, so that one that hangs before naming its port (a --flash-in that nobody writes)
    // is not deaf to it. A reset waits for the simulator.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &interrupts, nullptr);
    int status = kSetupFailed;
    try {
        const Options own = options_for(options, n);
        status = run_simulator(own, parse_faults(own.faults), [&](const std::string& port) {
            const std::string line = port + "\n";
            if (::write(port_out, line.data(), line.size()) < 0) {
                fail("cannot announce the port", errno);
            }
            ::close(port_out);
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumetra-sim %u: %s\n", n, error.what());
    }
    std::fflush(nullptr);
    // The parent's copy of everything stays the parent's: no exit handlers here.
    ::_exit(status);
}

struct Child {
    pid_t pid;
    std::optional<int> status;  // once it has ended
};

// Collects every child that has ended; a child ended by a signal counts as not run.
void reap(std::vector<Child>& children) {
    for (Child& child : children) {
        int raw = 0;
        if (!child.status && ::waitpid(child.pid, &raw, WNOHANG) == child.pid) {
            child.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : kSetupFailed;
        }
    }
}

bool all_ended(const std::vector<Child>& children) {
    return std::all_of(children.begin(), children.end(),
                       [](const Child& child) { return child.status.has_value(); });
}

void signal_running(const std::vector<Child>& children, int number) {
    for (const Child& child : children) {
        if (!child.status) {
            ::kill(child.pid, number);
        }
    }
}

// Passes the signals that came on to every child still running; true when one of them ends
// a simulator (SIGINT, SIGTERM).
bool pass_on(const std::vector<Child>& children, int signals) {
    bool ending = false;
    signalfd_siginfo signal{};
    while (::read(signals, &signal, sizeof signal) == sizeof signal) {
        const auto number = static_cast<int>(signal.ssi_signo);
        if (number != SIGCHLD) {
            signal_running(children, number);
            ending = ending || number == SIGINT || number == SIGTERM;
        }
    }
    return ending;
}

void wait_readable(pollfd* fds, nfds_t count) {
    while (::poll(fds, count, -1) < 0) {
        if (errno != EINTR) {
            fail("poll failed", errno);
        }
    }
}

// The starting child's PORT line, or nothing when it ended without one (it said why on
// standard error). Meanwhile signals are passed on; `ending` is set when one ends simulators.
std::optional<std::string> read_port(int fd, int signals, const std::vector<Child>& children,
                                     bool& ending) {
    std::string line;
    for (;;) {
        pollfd fds[] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
        wait_readable(fds, 2);
        if (fds[1].revents != 0 && pass_on(children, signals)) {
            ending = true;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        if (byte == '\n') {
            return line;
        }
        line += byte;
    }
}

// Waits for every child, passing on the signals that end or reset a simulator.
int wait_for(std::vector<Child>& children, int signals) {
    // A child may have ended already, its SIGCHLD taken while its port was awaited.
    reap(children);
    while (!all_ended(children)) {
        pollfd fd{signals, POLLIN, 0};
        wait_readable(&fd, 1);
        pass_on(children, signals);
        reap(children);
    }
    int worst = 0;
    for (const Child& child : children) {
        worst = std::max(worst, *child.status);
    }
    return worst;
}

}  // namespace

Options options_for(const Options& options, unsigned n) {
    Options own = options;
    own.count = 1;
    for (std::optional<std::string>* field : {&own.pipe, &own.link, &own.flash_out, &own.report}) {
        if (*field) {
            **field = numbered(**field, n);
        }
    }
    own.faults = faults_for(options.faults, static_cast<int>(n), static_cast<int>(options.count));
    return own;
}

int run_simulators(const Options& options) {
    if (options.count > 1) {
        require_number(options.pipe, "--pipe");
        require_number(options.link, "--link");
        require_number(options.flash_out, "--flash-out");
        require_number(options.report, "--report");
    }
    // Every simulator's faults are checked before the first one starts.
    for (unsigned n = 1; n <= options.count; ++n) {
        parse_faults(options_for(options, n).faults);
    }

    // Blocked before the first child starts, so that the descriptor below sees every one from
    // here on. A child inherits the mask and lets the interrupts through until its simulator
    // watches them itself.
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGTERM, SIGUSR1, SIGCHLD}) {
        sigaddset(&set, number);
    }
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        fail("cannot block signals", errno);
    }
    const UniqueFd signals(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals) {
        fail("cannot watch signals", errno);
    }

    std::vector<Child> children;
    // However the start goes wrong, the children started so far are ended and reaped first.
    const auto stop_started = [&] {
        signal_running(children, SIGTERM);
        wait_for(children, signals.get());
    };
    const pid_t parent = ::getpid();
    bool ending = false;  // an interrupt came: no further simulator is started
    try {
        for (unsigned n = 1; n <= options.count && !ending; ++n) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                fail("cannot make a pipe", errno);
            }
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(ends[0]);
                ::close(signals.get());
                run_child(options, n, parent, ends[1]);
            }
            const int error = errno;
            ::close(ends[1]);
            const UniqueFd port_in(ends[0]);
            if (pid < 0) {
                fail("cannot start a simulator", error);
            }
            children.push_back({pid, std::nullopt});
            // In order, so that the N-th PORT line is simulator N's.
            const std::optional<std::string> port =
                read_port(port_in.get(), signals.get(), children, ending);
            if (!port) {
                stop_started();
                return kSetupFailed;
            }
            std::printf("PORT %s\n", port->c_str());
            std::fflush(stdout);
        }
    } catch (...) {
        stop_started();
        throw;
    }
    return wait_for(children, signals.get());
}

}  // namespace lumetra::sim
