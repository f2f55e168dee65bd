// How a download's progress is shown, chosen once from the options and standard error.
#pragma once

#include <memory>

#include "cli/output/report_sink.h"

namespace lumetra {

// Bar: steps and a bar redrawn in place (a terminal). Lines: a line per step and every 64 pages
// (a log). Json: an object per step and per page on standard output. None: --quiet. Errors and
// warnings go to standard error in every mode.
enum class ProgressMode { None, Bar, Lines, Json };

struct ProgressChoice {
    bool Json = false, Quiet = false;
    bool Trace = false;  // the bytes go to standard error too: no bar among them
    // Several downloads, drawn as a block of lines: the terminal must take cursor moves, which
    // on Windows is switched on here.
    bool Block = false;
};

ProgressMode ChooseProgress(const ProgressChoice& choice);

// The sink of one download alone.
std::unique_ptr<ReportSink> SinkAlone(ProgressMode mode);

}  // namespace lumetra
