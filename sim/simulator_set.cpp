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

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The child's PORT line, or nothing when it ended without one (it said why on standard error).
std::optional<std::string> read_port(int fd) {
    std::string line;
    char byte = 0;
    for (;;) {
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

// Runs in the child: one simulator, its port's name sent up `port_out`; never returns.
[[noreturn]] void run_child(const Options& options, unsigned n, pid_t parent, int port_out) {
    // A simulator never outlives the lumetra-sim that announced it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        ::_exit(kSetupFailed);
    }
    int status = kSetupFailed;
    try {
        const Options own = options_for(options, n);
        status = run_simulator(own, parse_faults(own.faults), [&](const std::string& port) {
            const std::string line = port + "\n";
            if (::write(port_out, line.data(), line.size()) < 0) {
                fail("cannot announce the port");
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

// Waits for every child, passing on the signals that end or reset a simulator.
int wait_for(std::vector<Child>& children, int signals) {
    while (!all_ended(children)) {
        pollfd fd{signals, POLLIN, 0};
        if (::poll(&fd, 1, -1) < 0 && errno != EINTR) {
            fail("poll failed");
        }
        signalfd_siginfo signal{};
        while (::read(signals, &signal, sizeof signal) == sizeof signal) {
            if (signal.ssi_signo != SIGCHLD) {
                signal_running(children, static_cast<int>(signal.ssi_signo));
            }
        }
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

    // Blocked before the first child starts, so that none is ended by a signal before it
    // watches them itself (it inherits the mask).
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGTERM, SIGUSR1, SIGCHLD}) {
        sigaddset(&set, number);
    }
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        fail("cannot block signals");
    }
    const UniqueFd signals(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals) {
        fail("cannot watch signals");
    }

    std::vector<Child> children;
    const pid_t parent = ::getpid();
    for (unsigned n = 1; n <= options.count; ++n) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            fail("cannot make a pipe");
        }
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            ::close(signals.get());
            run_child(options, n, parent, ends[1]);
        }
        ::close(ends[1]);
        const UniqueFd port_in(ends[0]);
        if (pid < 0) {
            signal_running(children, SIGTERM);
            wait_for(children, signals.get());
            fail("cannot start a simulator");
        }
        children.push_back({pid, std::nullopt});
        // In order, so that the N-th PORT line is simulator N's.
        const std::optional<std::string> port = read_port(port_in.get());
        if (!port) {
            signal_running(children, SIGTERM);
            wait_for(children, signals.get());
            return kSetupFailed;
        }
        std::printf("PORT %s\n", port->c_str());
        std::fflush(stdout);
    }
    return wait_for(children, signals.get());
}

}  // namespace lumetra::sim
