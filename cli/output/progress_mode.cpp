/*
 * Settles on one display mode from the options and the terminal, then builds the matching sink for
 * a single download.
 */
#include "cli/output/progress_mode.h"

#include "cli/output/bar_sink.h"
#include "cli/output/console.h"

namespace lumetra {

ProgressMode ChooseProgress(const ProgressChoice& choice) {
    // The order of the tests is the precedence: with both options set, --json wins over --quiet.
    if (choice.Json) {
        return ProgressMode::Json;
    }
    if (choice.Quiet) {
        return ProgressMode::None;
    }
    // EnableCursorMoves changes the terminal, so it stands last and runs only for a block on a
    // terminal without a trace.
    if (!ErrorsGoToTerminal() || choice.Trace || (choice.Block && !EnableCursorMoves())) {
        return ProgressMode::Lines;
    }
    return ProgressMode::Bar;
}

std::unique_ptr<ReportSink> SinkAlone(ProgressMode mode) {
    const auto outlet = std::make_shared<StandardError>();
    switch (mode) {
        case ProgressMode::Bar:
            return std::make_unique<BarSink>();
        case ProgressMode::Lines:
            return std::make_unique<LineSink>(outlet);
        case ProgressMode::Json:
            return std::make_unique<JsonSink>(outlet);
        case ProgressMode::None:
            break;
    }
    return std::make_unique<QuietSink>(outlet);
}

}  // namespace lumetra
