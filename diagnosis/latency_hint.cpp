#include "diagnosis/latency_hint.h"

#include <cstdio>

namespace lumetra {

LatencyFigures FiguresOf(const ReplyLateness& late) {
    const double seconds = late.MeanMs * late.Replies / 1000;
    return {late.Replies, late.MeanMs, seconds,
            late.Replies >= LateAnswersMeasured && late.MeanMs >= LateAnswerMs};
}

std::vector<std::string> LatencyHint(const ReplyLateness& late, const std::string& port,
                                     const std::string& what) {
    const LatencyFigures figures = FiguresOf(late);
    if (!figures.Late) {
        return {};
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "hint: the calculator's answers came %.1f ms late on average: the adapter holds "
                  "them back, which cost this %s %.1f s",
                  figures.MeanMs, what.c_str(), figures.Seconds);
    return {line, "  " + LatencyRemedy(port)};
}

}  // namespace lumetra
