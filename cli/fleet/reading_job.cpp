#include "cli/fleet/reading_job.h"

#include "cli/output/download_end.h"
#include "protocol/flash_read.h"

namespace lumetra {

namespace {

// The one call of the protocol that reads: how the flash comes is its business.
ReadResult ReadWholeFlash(TIOObject& io, DownloadObserver& observer) {
    return ReadFlash(io, observer);
}

}  // namespace

JobEnd ReadingJob::Run(const std::string& port, CliObserver& observer,
                       const LinkFactory& open) const {
    const std::unique_ptr<TIOObject> io = open(port);
    if (!io) {
        const DownloadResult refused(DownloadOutcome::PortUnavailable);
        return {.Result = Diagnose(refused, GatherFacts(FrontEnd::CommandLine, refused, port, "",
                                                        LastOpenFailure())),
                .Sha256 = Sha256()};
    }
    ReadResult result = ReadWholeFlash(*io, observer);
    io->Close();
    if (result.End == ReadEnd::Stopped) {
        return Stopped(port, observer.InterruptedStatus());
    }
    if (result.End != ReadEnd::Read) {
        DownloadResult failed(DownloadOutcome::MonitorSilent);
        failed.PortLost = result.PortLost;
        return {
            .Result = DiagnoseRead(result, GatherFacts(FrontEnd::CommandLine, failed, port, "")),
            .ReadLate = result.Late,
            .Sha256 = Sha256()};
    }
    JobEnd end = Whole(result.Bytes, observer);
    end.ReadLate = result.Late;
    return end;
}

JobEnd ReadingJob::Stopped(const std::string&, int status) const {
    return {
        .Result = {status, "interrupted", {"interrupted: nothing was written to the calculator"}},
        .Sha256 = Sha256()};
}

}  // namespace lumetra
