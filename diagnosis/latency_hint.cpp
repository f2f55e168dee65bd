#include "diagnosis/latency_hint.h"

#include <cstdio>

#include "protocol/loader_image.h"

namespace lumetra {

LatencyFigures FiguresOf(const ReplyLateness& late) {
    const double seconds = late.MeanMs * late.Replies / 1000;
    return {late.Replies, late.MeanMs, seconds,
            late.Replies >= LateAnswersMeasured && late.MeanMs >= LateAnswerMs};
}

std::vector<std::string> LatencyHint(const ReplyLateness& late, const std::string& port,
                                     const LatencySource& source, const std::string& what) {
    const LatencyFigures figures = FiguresOf(late);
    if (!figures.Late) {
        return {};
    }
    char line[300];
    if (source.Emulator) {
        std::snprintf(line, sizeof line,
                      "hint: the calculator's answers came %.1f ms late on average, which cost "
                      "this %s %.1f s: the emulator behind %s is slow to answer, no adapter "
                      "holds them back",
                      figures.MeanMs, what.c_str(), figures.Seconds, port.c_str());
        return {line};
    }
    std::snprintf(line, sizeof line,
                  "hint: the calculator's answers came %.1f ms late on average: the adapter holds "
                  "them back, which cost this %s %.1f s",
                  figures.MeanMs, what.c_str(), figures.Seconds);
    if (source.Remedy.empty()) {
        return {line};
    }
    return {line, "  " + source.Remedy};
}

TimerReading ReadingOf(int ms, const std::string& remedy) {
    const std::string timer = "the adapter's latency timer is " + std::to_string(ms) + " ms";
    if (ms <= FastLatencyTimerMs) {
        return {timer, false};
    }
    return {timer + ": each page's reply waits up to that, up to " +
                std::to_string(ms * LoaderPageCount / 1000) + " s a download; " + remedy,
            true};
}

}  // namespace lumetra
