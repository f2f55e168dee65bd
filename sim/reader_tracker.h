#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "sim/faults.h"
#include "sim/report.h"

namespace lumetra::sim {

// Follows the exchange between the host and a reading program (any program but the loader)
// from outside the emulated chip: the commands the host gives ('F' the whole flash, 'P' lo hi
// one page again, 'S' the page sums, 'E' the end), the frames the program sends back (a page's
// 256 bytes and 4 bytes of its CRC-32), and the reading faults on the line.
class ReaderTracker {
  public:
    ReaderTracker(const Faults& faults, Report& report);

    // The go command started a program; active: it is not the loader.
    void start(bool active);
    // A byte the program reads from the serial port.
    void on_input(std::uint8_t byte);
    // A byte the program sends: what goes on the line, or nothing once the line is cut.
    std::optional<std::uint8_t> on_output(std::uint8_t byte);

    bool hangup_due() const { return hangup_due_; }

  private:
    static constexpr int kFrame = 256 + 4;
    static constexpr int kPages = 512;
    static constexpr int kSums = kPages * 4 + 4;

    enum class Sending { Nothing, Stream, Page, Sums };

    const Faults& faults_;
    Report& report_;
    bool active_ = false;
    Sending sending_ = Sending::Nothing;
    int argument_bytes_ = 0;  // of a 'P' still to come
    int asked_page_ = 0;
    int page_ = 0;      // of the frame being sent
    int position_ = 0;  // of the next byte within the frame or the sums
    std::map<int, int> sent_;
    bool hangup_due_ = false;
};

}  // namespace lumetra::sim
