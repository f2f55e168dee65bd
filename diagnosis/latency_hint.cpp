#include "diagnosis/latency_hint.h"

#include <cstdio>

#include "protocol/loader_image.h"
#include "utils/translate.h"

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
    const std::string job = what == "read" ? Tr("this read") : Tr("this download");
    if (source.Emulator) {
        return {
            Tr("hint: the calculator's answers came {ms} ms late on average, which cost "
               "{what} {seconds} s: the emulator behind {port} is slow to answer, no adapter "
               "holds them back",
               {{"ms", Decimal(figures.MeanMs)},
                {"what", job},
                {"seconds", Decimal(figures.Seconds)},
                {"port", port}})};
    }
    const std::string line =
        Tr("hint: the calculator's answers came {ms} ms late on average: the adapter holds them "
           "back, which cost {what} {seconds} s",
           {{"ms", Decimal(figures.MeanMs)}, {"what", job}, {"seconds", Decimal(figures.Seconds)}});
    if (source.Remedy.empty()) {
        return {line};
    }
    return {line, "  " + source.Remedy};
}

TimerReading ReadingOf(int ms, const std::string& remedy) {
    const std::string timer =
        Tr("the adapter's latency timer is {ms} ms", {{"ms", std::to_string(ms)}});
    if (ms <= FastLatencyTimerMs) {
        return {timer, false};
    }
    return {Tr("{timer}: each page's reply waits up to that, up to {seconds} s a download; "
               "{remedy}",
               {{"timer", timer},
                {"seconds", std::to_string(ms * LoaderPageCount / 1000)},
                {"remedy", remedy}}),
            true};
}

}  // namespace lumetra
