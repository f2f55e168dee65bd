// Figures of repeated runs: these machines are noisy, so each figure is a median with the
// smallest and largest run beside it.
#pragma once

#include <string>
#include <vector>

namespace lumetra::bench {

struct Spread {
    double median = 0, min = 0, max = 0;
    int runs = 0;
};

// Of at least one value.
Spread SpreadOf(std::vector<double> values);

// `value` with `decimals` places: "2.50".
std::string Number(double value, int decimals);

// "1.012 (1.008–1.019)" with `decimals` places, each value multiplied by `scale` first.
std::string Format(const Spread& spread, int decimals, double scale = 1.0);

}  // namespace lumetra::bench
