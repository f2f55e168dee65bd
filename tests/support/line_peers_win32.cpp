#include <cstdlib>

#include "support/line_peers.h"

namespace lumetra::test {

struct LinePeers::Held {};

LinePeers::LinePeers() = default;
LinePeers::~LinePeers() = default;

// scripts/test-windows names it: a COM port whose pty's output is held stopped.
std::string LinePeers::StalledPort() {
    const char* port = std::getenv("LUMETRA_TEST_STALLED_COM");
    return port == nullptr ? "" : port;
}

std::string LinePeers::NullDevice() const {
    return "NUL";
}

bool LinePeers::NamesIgnoreCase() const {
    return true;
}

}  // namespace lumetra::test
