#include "cli/output/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "utils/translate.h"

namespace lumetra {

namespace {

constexpr int PageBytes = 256;
constexpr int NarrowestBar = 10;  // inside the brackets
constexpr int WidestBar = 40;

std::string Format(const char* format, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

std::string ProgressLine(std::int32_t done, std::int32_t total, double seconds, int width) {
    // Numbers keep their width from one redraw to the next, so that the line does not jitter.
    const int digits = static_cast<int>(std::to_string(total).size());
    char count[32];
    std::snprintf(count, sizeof count, "%*d/%d", digits, done, total);
    // TRANSLATORS: {count} is "done/total", as in "128/512 pages" (the form follows total).
    const std::string pages =
        TrPlural("{count} page", "{count} pages", static_cast<std::uint64_t>(std::max(total, 0)),
                 {{"count", count}});

    const double kilobytes = done * PageBytes / 1024.0;
    const double rate = seconds > 0 ? kilobytes / seconds : 0.0;  // KB/s
    std::vector<std::string> extras = {
        Format("%3.0f/%.0fKB", kilobytes, total * PageBytes / 1024.0),
        Format("%5.1f KB/s", rate),
    };
    if (rate > 0) {
        // TRANSLATORS: the seconds left, padded to three places ("  9 s left").
        extras.push_back(
            Tr("{seconds} s left",
               {{"seconds", Format("%3.0f", (total * PageBytes / 1024.0 - kilobytes) / rate)}}));
    }

    for (std::size_t kept = extras.size() + 1; kept-- > 0;) {
        std::string text = pages;
        for (std::size_t i = 0; i < kept; ++i) {
            text += "  " + extras[i];
        }
        const int room = width - static_cast<int>(text.size()) - 3;  // "[", "] "
        if (room >= NarrowestBar) {
            const int inside = std::min(room, WidestBar);
            const int filled =
                total > 0 ? static_cast<int>(static_cast<long>(inside) * done / total) : 0;
            return "[" + std::string(static_cast<std::size_t>(filled), '#') +
                   std::string(static_cast<std::size_t>(inside - filled), '.') + "] " + text;
        }
    }
    for (const std::string& text : {pages, std::string(count)}) {
        if (static_cast<int>(text.size()) <= width) {
            return text;
        }
    }
    return std::string(count).substr(0, static_cast<std::size_t>(std::max(width, 0)));
}

}  // namespace lumetra
