// The hint for answers that come late: a USB serial adapter holds what the device sends until
// its latency timer runs out (16 ms unless changed), so every page of the stream waits for it.
#pragma once

#include <string>
#include <vector>

#include "protocol/page_stream.h"

namespace lumetra {

// Answers this late on average are held back on their way: well above what a page's
// programming takes the device (a few ms), well below the adapters' usual 16 ms.
constexpr double LateAnswerMs = 8;
// Fewer answers than this say too little: a download that ended in its first pages.
constexpr std::int32_t LateAnswersMeasured = 16;

struct LatencyFigures {
    std::int32_t Replies = 0;
    double MeanMs = 0;
    double Seconds = 0;  // what the answers' lateness added up to over the download
    bool Late = false;   // consistently late: the hint is said
};

LatencyFigures FiguresOf(const ReplyLateness& late);

// The hint's lines when the answers came consistently late, else none. `what` the hint says
// they cost: "download", "read".
std::vector<std::string> LatencyHint(const ReplyLateness& late, const std::string& port,
                                     const std::string& what = "download");

// How to lower the adapter's latency timer of `port`, on this system.
std::string LatencyRemedy(const std::string& port);

}  // namespace lumetra
