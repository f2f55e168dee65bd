#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumetra::sim {

// What happened on a port during one poll.
struct PortEvents {
    bool connected = false;  // a host is there now
    bool hung_up = false;    // the host that was there has gone
};

// Where the host reaches the simulator: a pseudo-terminal or an emulator pipe. One host at a
// time; what the device sends while no host is there is lost, as on an unplugged cable.
class Port {
  public:
    virtual ~Port() = default;

    // What the PORT line names: the path to open, or the pipe's name.
    virtual const std::string& name() const = 0;
    virtual void add_poll_fds(std::vector<pollfd>& fds) const = 0;
    // fds: the entries this port added, with their results.
    virtual PortEvents on_poll(std::span<const pollfd> fds,
                               std::vector<std::uint8_t>& received) = 0;
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    // Bytes accepted by send but not yet taken by the system.
    virtual bool sending() const = 0;
    // Closes the simulator's end for good.
    virtual void hang_up() = 0;
};

// Hands queued bytes to the system as far as it takes them now; `write_some` is one write
// call. A host that has gone drops the queue: the port's next poll reports the hang-up.
template <typename WriteSome>
void flush_queue(std::vector<std::uint8_t>& out, WriteSome write_some) {
    while (!out.empty()) {
        const ssize_t n = write_some(out.data(), out.size());
        if (n > 0) {
            out.erase(out.begin(), out.begin() + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            out.clear();
        }
    }
}

}  // namespace lumetra::sim
