#include "cli/fleet/reading_job.h"

#include "cli/output/download_end.h"
#include "utils/translate.h"

namespace lumetra {

JobEnd ReadingJob::Run(const std::string& port, CliObserver& observer,
                       const LinkFactory& open) const {
    const std::unique_ptr<TIOObject> io = open(port);
    if (!io) {
        const DownloadResult refused(DownloadOutcome::PortUnavailable);
        return {.Result = Diagnose(refused, GatherFacts(FrontEnd::CommandLine, refused, port, "",
                                                        LastOpenFailure())),
                .Sha256 = Sha256()};
    }
    // The one call of the protocol that reads: how the flash comes is its business.
    ReadResult result = ReadCalculator(*io, observer, {What(), words_});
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
    JobEnd end = Whole(result, observer);
    end.ReadLate = result.Late;
    if (result.ByReader && end.Result.Status == Success) {
        end.Out.push_back(
            Tr("the calculator restarts: the reading program ends by asking for its reset, as "
               "the flash loader does"));
    }
    return end;
}

JobEnd ReadingJob::Stopped(const std::string&, int status) const {
    return {.Result = NothingWrittenInterrupted(status), .Sha256 = Sha256()};
}

}  // namespace lumetra
