#pragma once

#include <cstdint>
#include <map>

#include "sim/faults.h"
#include "sim/report.h"

namespace lumetra::sim {

// Follows the page exchange between host and loader from outside the emulated chip: which page
// the host's bytes belong to (256 data bytes and a check byte each, the page number advancing
// on every 'Y'), the page faults, the resent pages and a host's wrong check byte.
class PageTracker {
  public:
    PageTracker(const Faults& faults, Report& report);

    // The go command started a program; check_host: it is the loader, so the host's bytes are
    // pages, to be checked and hurt by the page faults; for any other program they are not.
    void start(bool check_host);
    // A byte the program reads from the serial port; returns what it receives.
    std::uint8_t on_input(std::uint8_t byte, std::uint64_t offset);
    // A byte the program sends.
    void on_reply(std::uint8_t byte);

    bool stall_due() const { return stall_due_; }
    bool hangup_due() const { return hangup_due_; }

  private:
    static constexpr int kFrame = 257;

    const Faults& faults_;
    Report& report_;
    bool check_host_ = false;
    int page_ = 0;      // pages answered with 'Y'
    int position_ = 0;  // of the next byte within its page's frame
    std::uint8_t check_ = 0;
    std::map<int, int> arrivals_;
    bool stall_due_ = false;
    bool hangup_due_ = false;
};

}  // namespace lumetra::sim
