#include "bench/stats.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace lumetra::bench {

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        throw std::invalid_argument("no runs to summarise");
    }
    std::sort(values.begin(), values.end());
    // With 5 values this is index 2, the median itself; with 4 it is also 2, and the median is the
    // mean of indexes 1 and 2.
    const std::size_t middle = values.size() / 2;
    Spread spread;
    spread.median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    spread.min = values.front();
    spread.max = values.back();
    spread.runs = static_cast<int>(values.size());
    return spread;
}

std::string Number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Format(const Spread& spread, int decimals, double scale) {
    char text[96];
    // A single run has no range to show, so the brackets are left out.
    if (spread.runs == 1) {
        std::snprintf(text, sizeof text, "%.*f", decimals, spread.median * scale);
    } else {
        std::snprintf(text, sizeof text, "%.*f (%.*f–%.*f)", decimals, spread.median * scale,
                      decimals, spread.min * scale, decimals, spread.max * scale);
    }
    return text;
}

}  // namespace lumetra::bench
