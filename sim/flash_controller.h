#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/clock.h"
#include "sim/report.h"

namespace lumetra::sim {

// The 128 KiB of flash and its controller. Stores into the flash range go to a one-page latch
// (by their offset within a page); the page command programs the page it names from the latch;
// every command keeps the controller busy, its ready bit clear, for the programming time.
class FlashController {
  public:
    static constexpr std::uint32_t kBase = 0x00100000;
    static constexpr std::uint32_t kSize = 0x20000;
    static constexpr std::uint32_t kPageSize = 256;
    static constexpr std::uint32_t kPages = kSize / kPageSize;

    FlashController(std::vector<std::uint8_t> contents, Duration program_time, Report& report);

    std::uint32_t read(std::uint32_t offset, unsigned size) const;
    void store(std::uint32_t offset, unsigned size, std::uint32_t value);
    void command(std::uint32_t word, Time now);
    bool ready(Time now) const { return now >= ready_at_; }
    Time ready_at() const { return ready_at_; }
    const std::vector<std::uint8_t>& contents() const { return contents_; }

  private:
    std::vector<std::uint8_t> contents_;
    std::array<std::uint8_t, kPageSize> latch_;
    Duration program_time_;
    Report& report_;
    Time ready_at_{};
};

}  // namespace lumetra::sim
