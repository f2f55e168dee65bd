// One download alone on a terminal: each step, then the bar, redrawn in place on one line.
#pragma once

#include <chrono>

#include "cli/output/report_sink.h"

namespace lumetra {

class BarSink : public ReportSink {
  public:
    BarSink();
    void Step(const StepReport& step) override;
    void Page(const PageReport& page) override;
    // Below the step or bar line.
    void Say(const std::string& line) override;
    // The bar wiped first.
    std::vector<std::string> FirstCtrlCWarning() override;
    void FinishProgress(bool wipe) override;

  private:
    void Draw(const std::string& text);

    std::chrono::steady_clock::time_point lastDraw_;
    std::size_t shown_ = 0;  // characters of the step or bar line on the terminal; 0: none
};

}  // namespace lumetra
