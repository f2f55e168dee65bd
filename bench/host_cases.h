// The host's figures apart from a download: the glyph sets, the port refresh and the window's
// start-up. Each function returns one value per run, in seconds.
#pragma once

#include <string>
#include <vector>

namespace lumetra::bench {

// One GetPortList with four emulator pipes listening in the pipe directory: per run, the mean
// of `calls` calls. Throws std::runtime_error when the list lacks one of the four.
std::vector<double> TimePortRefresh(int runs, int calls);

struct WindowStartup {
    std::vector<double> shown;      // from the process's start to the window's first paint
    std::vector<double> glyphSets;  // InitGlyphSets, the first and only time in the process
};
// Runs `program` (window_startup) on the offscreen platform.
WindowStartup TimeWindowStartup(const std::string& program, int runs);

}  // namespace lumetra::bench
