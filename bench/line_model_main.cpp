// Prints M, the line model's seconds for a whole download, so that benchmarks outside C++ (the
// page's, in web_download.mjs) judge against the very same model as download_bench.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "bench/line_model.h"

int main(int argc, char** argv) {
    lumetra::bench::LineSettings line;
    CLI::App app{"The line model's time for a whole download, in seconds"};
    app.add_option("--baud", line.baud, "the line's rate")->required()->check(CLI::PositiveNumber);
    app.add_option("--program-ms", line.programMs, "the device's programming time a page");
    app.add_option("--latency-ms", line.latencyMs, "an adapter's delay of each reply");
    CLI11_PARSE(app, argc, argv);
    std::printf("%.6f\n", lumetra::bench::ModelSeconds(line));
    return 0;
}
