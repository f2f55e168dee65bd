#pragma once

#include <chrono>

namespace lumetra::sim {

// Every timed behaviour of the simulator (pacing, latency, programming time, XModem retries)
// runs on the monotonic clock.
using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Duration = Clock::duration;

}  // namespace lumetra::sim
