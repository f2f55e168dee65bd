// The progress bar's one line, fitted to the terminal's width.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

// `done` of `total` pages sent after `seconds`. The line is at most `width` characters: fields
// drop out from the least useful (time left, rate, kilobytes, the bar) until it fits; the page
// count stays.
std::string ProgressLine(std::int32_t done, std::int32_t total, double seconds, int width);

}  // namespace lumetra
