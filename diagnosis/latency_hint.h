// The hint for answers that come late: a USB serial adapter holds what the device sends until
// its latency timer runs out (16 ms unless changed), so every page of the stream waits for it.
// `flash`, `watch` and the station say it after a download; `doctor` reads the timer itself.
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
// A latency timer above this shows in a download's time, and is what the remedy sets.
constexpr int FastLatencyTimerMs = 1;

struct LatencyFigures {
    std::int32_t Replies = 0;
    double MeanMs = 0;
    double Seconds = 0;  // what the answers' lateness added up to over the download
    bool Late = false;   // consistently late: the hint is said
};

LatencyFigures FiguresOf(const ReplyLateness& late);

// What stands between lumetra-cli and the calculator behind a port, for its answers' delay.
struct LatencySource {
    bool Emulator = false;  // a pipe or a pseudo-terminal: the emulator's own delay, no adapter's
    // The command that lowers this adapter's latency timer to FastLatencyTimerMs, as it runs
    // when pasted; empty where the adapter's driver has no such timer (CP210x, CH340, ttyACM).
    std::string Remedy;
};

// The source of `port` on this system.
LatencySource LatencySourceOf(const std::string& port);

// POSIX systems: the sysfs file of the latency timer of the USB serial tty `tty` (ttyUSB0).
std::string LatencyTimerFile(const std::string& tty);

// The hint's lines when the answers came consistently late, else none. `what` the hint says
// they cost: "download", "read".
std::vector<std::string> LatencyHint(const ReplyLateness& late, const std::string& port,
                                     const LatencySource& source,
                                     const std::string& what = "download");

// What doctor says of an adapter's latency timer of `ms`: what it costs and, when it is slow,
// `remedy`.
struct TimerReading {
    std::string Line;
    bool Slow = false;
};
TimerReading ReadingOf(int ms, const std::string& remedy);

}  // namespace lumetra
