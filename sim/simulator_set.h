// --count N: N calculators, each a simulator of its own in a child process, so that one's
// pacing never delays another's replies.
#pragma once

#include "sim/options.h"

namespace lumetra::sim {

// The options of simulator `n` (from 1) of options.count: "{n}" in --pipe, --link, --flash-out
// and --report becomes its number, and it keeps the faults meant for it (faults_for).
Options options_for(const Options& options, unsigned n);

// Starts options.count simulators and prints their PORT lines in order, then passes SIGINT,
// SIGTERM and SIGUSR1 on to every one until all have ended. With more than one, each of
// --pipe, --link, --flash-out and --report that is given must hold "{n}". Returns the worst
// exit status of them (2 when one could not start: the others are then ended). Throws
// std::invalid_argument or std::runtime_error when nothing could be started.
int run_simulators(const Options& options);

}  // namespace lumetra::sim
