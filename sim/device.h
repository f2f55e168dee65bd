#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "sim/arm_core.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/flash_controller.h"
#include "sim/line.h"
#include "sim/monitor.h"
#include "sim/page_tracker.h"
#include "sim/report.h"
#include "sim/xmodem_receiver.h"

namespace lumetra::sim {

// The calculator: its boot monitor, the monitor's XModem receiver, and the ARM core that runs
// what the host uploaded, all on one serial line. The flash outlives resets; everything else
// starts afresh at each one.
class Device {
  public:
    // flash_settled: the flash holds a finished result (the chip reset, or its core stopped).
    Device(Line& line, Report& report, const Faults& faults, FlashController& flash,
           std::function<void()> flash_settled);

    // Takes the input that has arrived by now and does what it asks.
    void service(Time now);
    // When service has something to do next; nothing: only new input wakes it.
    std::optional<Time> next_event(Time now) const;
    // A hang-up fault fired: the link should be closed once the last reply is out.
    bool hangup_due() const { return hangup_due_; }
    // The end of the simulation: reports what is still held back.
    void finish() { monitor_.flush(); }
    // The reset button: whatever ran stops, the flash keeps what it holds and the boot monitor
    // takes the line again; bytes on their way in are lost.
    void press_reset();

  private:
    enum class Mode { Monitor, Receiving, Running, Stalled, Stopped };

    void boot();
    void handle(const MonitorRequest& request, Time now);
    void finish_upload();
    void run_program(Time now);

    Line& line_;
    Report& report_;
    const Faults& faults_;
    FlashController& flash_;
    std::function<void()> flash_settled_;
    Monitor monitor_;
    PageTracker pages_;
    ReaderTracker reader_;
    Board board_;
    std::unique_ptr<ArmCore> core_;
    std::unique_ptr<XModemReceiver> receiver_;
    UploadRecord* upload_ = nullptr;
    Mode mode_ = Mode::Monitor;
    bool uploaded_ = false;         // the last upload was complete
    bool loader_uploaded_ = false;  // and it was the loader
    bool hangup_due_ = false;
    bool busy_ = false;  // the program ran its budget, device registers touched: run it again
};

}  // namespace lumetra::sim
