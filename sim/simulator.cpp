#include "sim/simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "sim/device.h"
#include "sim/file_io.h"
#include "sim/pipe_port.h"
#include "sim/pty_port.h"
#include "sim/unique_fd.h"

namespace lumetra::sim {

namespace {

// SIGINT, SIGTERM and SIGUSR1 (the reset button) arrive as readable bytes on a descriptor the
// event loop polls.
UniqueFd watched_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        throw std::runtime_error(std::string("cannot block signals: ") + std::strerror(errno));
    }
    UniqueFd fd(signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd) {
        throw std::runtime_error(std::string("cannot watch signals: ") + std::strerror(errno));
    }
    return fd;
}

std::vector<std::uint8_t> initial_flash(const Options& options) {
    if (!options.flash_in) {
        return {};
    }
    std::vector<std::uint8_t> contents = read_file(*options.flash_in);
    if (contents.size() > FlashController::kSize) {
        throw std::runtime_error(*options.flash_in + " holds " + std::to_string(contents.size()) +
                                 " bytes; the flash holds 131072");
    }
    return contents;
}

std::unique_ptr<Port> open_port(const Options& options) {
    if (options.pipe) {
        return std::make_unique<PipePort>(*options.pipe);
    }
    std::optional<std::filesystem::path> link;
    if (options.link) {
        link = *options.link;
    }
    return std::make_unique<PtyPort>(link);
}

int timeout_until(std::optional<Time> deadline, Time now, timespec& wait) {
    if (!deadline) {
        return -1;
    }
    const auto left = std::max(Duration::zero(), *deadline - now);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return 0;
}

std::optional<Time> earliest(std::optional<Time> a, std::optional<Time> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

}  // namespace

int run_simulator(const Options& options, const Faults& faults,
                  const std::function<void(const std::string& port)>& announce) {
    // Read while an interrupt still ends the program: a flash-in that never ends (a FIFO that
    // nobody writes) does not make the simulator deaf to it.
    std::vector<std::uint8_t> contents = initial_flash(options);
    const UniqueFd signals = watched_signals();
    // A byte lasts 87 us at 115,200 baud; the kernel's default slack would let every timed
    // wait end up to 50 us late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    ::signal(SIGPIPE, SIG_IGN);

    Report report;
    report.set_faults(faults.given);
    FlashController flash(std::move(contents), std::chrono::milliseconds(options.program_ms),
                          report);
    Line line(options.baud, std::chrono::milliseconds(options.latency_ms));

    const auto write_results = [&] {
        report.set_bytes_received(line.bytes_received());
        if (options.flash_out) {
            write_file_atomically(*options.flash_out, flash.contents());
        }
        if (options.report) {
            write_file_atomically(*options.report, report.to_json().dump(2) + "\n");
        }
    };
    Device device(line, report, faults, flash, write_results);

    const std::unique_ptr<Port> port = open_port(options);
    report.set_port(port->name());
    announce(port->name());

    bool host_gone = false;
    std::vector<pollfd> fds;
    std::vector<std::uint8_t> received;
    std::optional<Time> planned;  // when the last poll was set to end
    for (;;) {
        const Time now = Clock::now();
        // What the device planned for a moment already past happens at that moment, so that
        // this process coming back late from its sleep does not delay a reply on the wire.
        if (planned && *planned < now) {
            device.service(*planned);
        }
        device.service(now);
        const std::vector<std::uint8_t> due = line.take_due_replies(now);
        if (!due.empty()) {
            port->send(due);
        }
        const bool replies_out = !line.replies_pending() && !port->sending();
        if (device.hangup_due() && replies_out) {
            // Killed, as an emulator that crashes or is ended from outside: the kernel closes
            // its end of the link, and nothing is written or removed. A pty's unread bytes go
            // with it, so the host is given the moment hang_up gives it to read the last reply.
            if (faults.killed_after_page) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::kill(::getpid(), SIGKILL);
            }
            port->hang_up();
            break;
        }
        // A reset device keeps the line, as a cable does: the host still waits out its silence
        // after the last page and drains the line before it lets go.
        if (options.once && host_gone) {
            break;
        }

        fds.clear();
        fds.push_back({signals.get(), POLLIN, 0});
        port->add_poll_fds(fds);
        timespec wait{};
        planned = earliest(device.next_event(now), line.next_reply_due());
        // Measured from here: the time the device took to run is not added to the wait.
        const int forever = timeout_until(planned, Clock::now(), wait);
        if (::ppoll(fds.data(), fds.size(), forever < 0 ? nullptr : &wait, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
        }
        if (fds[0].revents != 0) {
            signalfd_siginfo signal{};
            if (::read(signals.get(), &signal, sizeof signal) == sizeof signal &&
                signal.ssi_signo == SIGUSR1) {
                device.press_reset();
                continue;
            }
            break;
        }
        received.clear();
        const PortEvents events = port->on_poll(std::span<const pollfd>(fds).subspan(1), received);
        if (!received.empty()) {
            line.receive(received, Clock::now());
        }
        host_gone = host_gone || events.hung_up;
    }

    device.finish();
    write_results();
    return report.clean() ? 0 : 1;
}

}  // namespace lumetra::sim
