#pragma once

#include <functional>
#include <string>

#include "sim/faults.h"
#include "sim/options.h"

namespace lumetra::sim {

// Serves the port until --once is satisfied, a hang-up fault closes it, or SIGINT/SIGTERM
// arrives; then writes the flash and the report. Returns the exit status: 0 without a
// deviation, 1 with one. Setup failures throw std::runtime_error.
// `announce` is given the port's name once it is open (the PORT line).
int run_simulator(const Options& options, const Faults& faults,
                  const std::function<void(const std::string& port)>& announce);

}  // namespace lumetra::sim
