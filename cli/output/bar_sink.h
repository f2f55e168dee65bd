// One download alone on a terminal: each step, then the bar, redrawn in place on one line.
// The line is drawn by a thread of its own, at most five times a second, from what the download
// last reported: a terminal that is slow to take the text (or stopped with Ctrl-S) never holds
// up the download's exchanges with the calculator.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include "cli/output/report_sink.h"

namespace lumetra {

class BarSink : public ReportSink {
  public:
    BarSink();
    ~BarSink() override;
    BarSink(const BarSink&) = delete;
    BarSink& operator=(const BarSink&) = delete;

    void Step(const StepReport& step) override;
    void Page(const PageReport& page) override;
    // Below the step or bar line, drawn first as the download last left it.
    void Say(const std::string& line) override;
    // The bar wiped first.
    std::vector<std::string> FirstCtrlCWarning() override;
    void FinishProgress(bool wipe) override;

  private:
    void DrawLoop(std::stop_token stop);
    // With terminal_ held: the line as the download last left it, when it changed.
    void DrawLatest();
    void Draw(const std::string& text);
    void Finish(bool wipe);

    std::mutex mutex_;  // guards latest_ and fresh_
    std::condition_variable_any changed_;
    std::variant<std::monostate, std::string, PageReport> latest_;
    bool fresh_ = false;

    std::mutex terminal_;    // held while the line is written
    std::size_t shown_ = 0;  // characters of the step or bar line on the terminal; 0: none

    std::jthread drawer_;  // last: it starts once everything it uses is there
};

}  // namespace lumetra
