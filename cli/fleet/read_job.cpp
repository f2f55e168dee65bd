#include "cli/fleet/read_job.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "cli/output/download_end.h"
#include "diagnosis/exit_status.h"
#include "utils/sha256.h"
#include "utils/translate.h"

namespace lumetra {

JobEnd ReadJob::Whole(const ReadResult& read, CliObserver& observer) const {
    const std::string& flash = read.Bytes;
    // The flash is whole: from here on an interrupt no longer stops the read, and the file is
    // written whole; an interrupt that came first has said the end already.
    if (!observer.ClaimEnd()) {
        throw DownloadAbandoned{};
    }
    try {
        file_->Keep(flash);
    } catch (const std::runtime_error& e) {
        Diagnosis unsaved = DiagnosedInBoth([&] {
            return Diagnosis{DestinationProblem,
                             "file",
                             {Tr("the flash was read but not saved: nothing was written to {file}",
                                 {{"file", file_->Path()}})}};
        });
        const Saying why = SaidOf(e);
        unsaved.Headline = why.Local;
        unsaved.EnglishHeadline = why.English;
        return {.Result = unsaved};
    }
    const std::string sha256 = Sha256Hex(flash);
    const auto seconds = static_cast<std::uint64_t>(std::llround(observer.Elapsed()));
    // The status is kept for --json; the line is the person's.
    const Saying summary = SaidInBoth([&] {
        return TrPlural("read 512 pages (131,072 bytes) in {seconds} second",
                        "read 512 pages (131,072 bytes) in {seconds} seconds", seconds,
                        {{"seconds", std::to_string(seconds)}});
    });
    observer.SetStatus(summary.English);
    nlohmann::ordered_json saved;
    saved["event"] = "saved";
    saved["file"] = file_->Path();
    saved["bytes"] = flash.size();
    saved["sha256"] = sha256;
    saved["elapsed"] = JsonSeconds(observer.Elapsed());
    return {
        .Result = {Success, "read", {}},
        .Sha256 = sha256,
        .Out = {Tr("{summary} into {file}", {{"summary", summary.Local}, {"file", file_->Path()}}),
                "SHA-256 " + sha256},
        .Objects = {saved}};
}

}  // namespace lumetra
