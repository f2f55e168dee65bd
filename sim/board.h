#pragma once

#include <cstdint>

#include "sim/arm_core.h"
#include "sim/clock.h"
#include "sim/flash_controller.h"
#include "sim/line.h"
#include "sim/page_tracker.h"
#include "sim/reader_tracker.h"
#include "sim/report.h"

namespace lumetra::sim {

// The chip's registers as the loader uses them: the serial port tied to the line, the flash
// controller and the reset controller. Registers the chip has but this board does not model
// read as zero; writes to them are kept in the report.
class Board : public Peripherals {
  public:
    enum class Awaiting { Nothing, Input, Output, Flash };

    Board(Line& line, FlashController& flash, PageTracker& pages, ReaderTracker& reader,
          Report& report);

    // The time device accesses happen at during the next run.
    void set_now(Time now) { now_ = now; }
    // What the program's last idle status poll was waiting for.
    Awaiting awaiting() const { return awaiting_; }

    std::uint32_t read(std::uint32_t address, unsigned size, bool& idle) override;
    bool write(std::uint32_t address, unsigned size, std::uint32_t value) override;

  private:
    Line& line_;
    FlashController& flash_;
    PageTracker& pages_;
    ReaderTracker& reader_;
    Report& report_;
    Time now_{};
    Awaiting awaiting_ = Awaiting::Nothing;
    std::uint32_t last_received_ = 0;
};

}  // namespace lumetra::sim
