// One job on one port, as the fleet runs it: a download (with a backup first, or not), a read
// of the flash, a comparison of the flash with an image, a probe of the boot monitor. A job
// does its work on the link and tells what came of it; the fleet owns its thread, its
// interrupts, how its end is said and recorded, and the statuses.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/cli_observer.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/exit_status.h"
#include "protocol/download.h"
#include "protocol/reply_lateness.h"

namespace lumetra {

// What came of one job.
struct JobEnd {
    Diagnosis Result{InternalProblem, "internal", {}};
    std::optional<DownloadResult> Download = {};  // a download's own result
    // A read's: how late its words came (a hint when they came late throughout).
    std::optional<ReplyLateness> ReadLate = {};
    std::string Sha256 = {};  // of the image written or compared, or of the flash read
    // Its result for standard output once it has ended, unless --json or --quiet.
    std::vector<std::string> Out = {};
    // --json's objects before the end object.
    std::vector<nlohmann::ordered_json> Objects = {};
    // --json's last object when the job makes its own (a probe's), which the fleet completes
    // with the lines said and the seconds; else the fleet makes the usual one (JsonEnd).
    nlohmann::ordered_json End = nullptr;
};

// The end of a job that an interrupt (its `status`) stopped before it wrote anything.
inline Diagnosis NothingWrittenInterrupted(int status) {
    return DiagnosedInBoth([&] {
        return Diagnosis{
            status, "interrupted", {Tr("interrupted: nothing was written to the calculator")}};
    });
}

class PortJob {
  public:
    virtual ~PortJob() = default;

    // Does the job on `port`, on the port's own thread, through `open`'s link, which is closed
    // again before this returns. Asks `observer` before each step whether to stop. Throws
    // DownloadAbandoned where an interrupt has already said its end.
    virtual JobEnd Run(const std::string& port, CliObserver& observer,
                       const LinkFactory& open) const = 0;
    // The end of a job that an interrupt stopped before it changed anything; `status`: the
    // interrupt's.
    virtual JobEnd Stopped(const std::string& port, int status) const = 0;
};

}  // namespace lumetra
