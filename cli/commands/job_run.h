// A command's job on the ports its preflight chose: one alone, or several at once in one
// fleet, then what several come to.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "cli/commands/preflight.h"
#include "cli/fleet/fleet.h"

namespace lumetra {

struct JobRun {
    bool Json = false, Quiet = false, Trace = false;
    // Several ports' summary, once every job has ended; none: the ends say it all.
    std::function<void(const std::vector<DeviceEnd>& ends)> Summary = nullptr;
};

// Runs `job` on each of `checked`'s ports. The exit status: the job's own when it ran alone,
// else FleetStatus.
int RunJob(std::shared_ptr<const PortJob> job, const Preflight& checked, const JobRun& run);

}  // namespace lumetra
