// Where a device's reports go in a fleet: its lines above the live lines, each with its port,
// its JSON objects with the port, the first Ctrl-C's warning once for all.
#pragma once

#include <memory>
#include <string>

#include "cli/fleet/live_lines.h"
#include "cli/output/progress_mode.h"
#include "cli/output/report_sink.h"

namespace lumetra {

class FleetOutlet : public LineOutlet {
  public:
    FleetOutlet(LiveLines& lines, std::string port) : lines_(lines), port_(std::move(port)) {}
    void Print(const std::string& line) override;
    std::vector<std::string> FirstCtrlCWarning() override;
    std::string JsonTag() const override;

  private:
    LiveLines& lines_;
    const std::string port_;
};

// On a terminal (Bar) the device's step and bar are its live line, which the fleet draws from
// the observer: nothing is printed for them. `journal`: nothing is shown as it comes, not even
// the lines said: the observer keeps them for the device's end.
std::unique_ptr<ReportSink> FleetSink(ProgressMode mode, LiveLines& lines, const std::string& port,
                                      bool journal = false);

}  // namespace lumetra
