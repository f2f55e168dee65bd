// Where the command line's observer sends a download's reports. The observer keeps what the
// download said and answers interrupts; a sink shows it: one download alone on standard error
// (a bar redrawn in place, or a line per step), JSON objects on standard output, nothing but
// errors (--quiet), or a device among several (fleet/), whose lines go above the fleet's block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/download_observer.h"

namespace lumetra {

// Where the lines about one download go on standard error.
class LineOutlet {
  public:
    virtual ~LineOutlet() = default;
    virtual void Print(const std::string& line) = 0;
    // The first Ctrl-C in the page stream: the warning's lines for the download to say, or none
    // when the outlet warns by itself (once for a whole fleet).
    virtual std::vector<std::string> FirstCtrlCWarning() = 0;
    // The fields that open each JSON object about the download: none alone, the port among
    // several.
    virtual std::string JsonTag() const = 0;
};

// One download alone: its lines straight onto standard error.
class StandardError : public LineOutlet {
  public:
    void Print(const std::string& line) override;
    std::vector<std::string> FirstCtrlCWarning() override;
    std::string JsonTag() const override { return ""; }
};

struct StepReport {
    DownloadPhase Phase;
    int Attempt;
    std::string Text;  // as people read it: "uploading the flash loader"
    double Elapsed;    // seconds since the download began
};

struct PageReport {
    std::int32_t Done, Total;  // pages sent, of the image's
    double Elapsed;            // seconds since the download began
    double StreamSeconds;      // since the page stream began
    // Pages before the loader starts are pages read back from the flash, not sent.
    bool Read = false;
};

// The observer calls a sink with its own lock held, one call at a time. A sink shows no steps
// and no pages unless it says otherwise (--quiet; a device on a fleet's live block, which the
// fleet draws from the observer).
class ReportSink {
  public:
    explicit ReportSink(std::shared_ptr<LineOutlet> outlet) : outlet_(std::move(outlet)) {}
    virtual ~ReportSink() = default;

    virtual void Step(const StepReport&) {}
    virtual void Page(const PageReport&) {}
    // An error, a warning or a line of the verdict.
    virtual void Say(const std::string& line) { outlet_->Print(line); }
    virtual std::vector<std::string> FirstCtrlCWarning() { return outlet_->FirstCtrlCWarning(); }
    // Ends the step or bar line: it stays, or after an interrupt it is wiped.
    virtual void FinishProgress(bool /*wipe*/) {}
    std::string JsonTag() const { return outlet_->JsonTag(); }

  protected:
    const std::shared_ptr<LineOutlet> outlet_;
};

// --quiet, and a device on a fleet's live block.
class QuietSink : public ReportSink {
  public:
    using ReportSink::ReportSink;
};

// Off a terminal: a line per step and every 64 pages.
class LineSink : public ReportSink {
  public:
    using ReportSink::ReportSink;
    void Step(const StepReport& step) override;
    void Page(const PageReport& page) override;
};

// --json: an object per step and per page on standard output.
class JsonSink : public ReportSink {
  public:
    using ReportSink::ReportSink;
    void Step(const StepReport& step) override;
    void Page(const PageReport& page) override;
};

}  // namespace lumetra
