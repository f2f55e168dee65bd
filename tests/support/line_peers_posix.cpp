#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "support/line_peers.h"

namespace lumetra::test {

// A pty whose slave this side keeps open with its output stopped (tcflow): every write to the
// slave then blocks, as a port whose adapter takes nothing does.
struct LinePeers::Held {
    int master = -1, slave = -1;
    std::string path;
    ~Held() {
        if (slave >= 0) {
            ::close(slave);
        }
        if (master >= 0) {
            ::close(master);
        }
    }
};

LinePeers::LinePeers() = default;
LinePeers::~LinePeers() = default;

std::string LinePeers::StalledPort() {
    if (!held_) {
        auto held = std::make_unique<Held>();
        char name[128] = {};
        if (::openpty(&held->master, &held->slave, name, nullptr, nullptr) != 0 ||
            ::tcflow(held->slave, TCOOFF) != 0) {
            throw std::runtime_error("cannot make a stalled pty");
        }
        held->path = name;
        held_ = std::move(held);
    }
    return held_->path;
}

std::string LinePeers::NullDevice() const {
    return "/dev/null";
}

bool LinePeers::NamesIgnoreCase() const {
    return false;
}

}  // namespace lumetra::test
