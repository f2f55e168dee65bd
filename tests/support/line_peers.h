// The far ends the link's contract (link/io_object.h) is held to, as this platform has them:
// on Linux pseudo-terminals of the test's own; under Wine the COM ports that scripts/test-windows
// maps to pseudo-terminals on the Linux side.
#pragma once

#include <memory>
#include <string>

namespace lumetra::test {

class LinePeers {
  public:
    LinePeers();
    LinePeers(const LinePeers&) = delete;
    LinePeers& operator=(const LinePeers&) = delete;
    ~LinePeers();

    // A serial port whose line takes no byte at all (its output held stopped), as a stalled
    // adapter is; empty when this run has none.
    std::string StalledPort();
    // A character device that is no serial port: it takes no line settings.
    std::string NullDevice() const;
    // Whether this platform compares port names with case ignored.
    bool NamesIgnoreCase() const;

  private:
    struct Held;
    std::unique_ptr<Held> held_;
};

}  // namespace lumetra::test
