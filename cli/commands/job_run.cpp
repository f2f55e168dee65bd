#include "cli/commands/job_run.h"

#include "cli/fleet/fleet_summary.h"
#include "cli/interrupts/interrupts.h"
#include "cli/output/trace_printer.h"
#include "diagnosis/exit_status.h"

namespace lumetra {

int RunJob(std::shared_ptr<const PortJob> job, const Preflight& checked, const JobRun& run) {
    if (run.Trace) {
        StartTrace(stderr);
    }
    int status = Success;
    {
        Fleet fleet({.Job = std::move(job),
                     .Progress = checked.Progress,
                     .Json = run.Json,
                     .Quiet = run.Quiet,
                     .Alone = checked.Alone,
                     .Log = checked.Log});
        for (const std::string& port : checked.Ports.Ports) {
            fleet.Start(port);
        }
        const std::vector<DeviceEnd> ends = fleet.Finish();
        if (ends.empty()) {
            status = InternalProblem;  // every port started ends: never so
        } else if (checked.Alone) {
            status = ends.front().Result.Status;
        } else {
            if (run.Summary) {
                run.Summary(ends);
            }
            status = FleetStatus(ends);
        }
    }
    DownloadEnded();
    return status;
}

}  // namespace lumetra
