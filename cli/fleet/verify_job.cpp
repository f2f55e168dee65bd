#include "cli/fleet/verify_job.h"

#include <cmath>

#include "cli/output/download_end.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/exit_status.h"
#include "utils/translate.h"

namespace lumetra {

JobEnd VerifyJob::Whole(const ReadResult& read, CliObserver& observer) const {
    const std::vector<std::int32_t> differing = DifferingSums(read.Sums, *image_.Bytes);
    nlohmann::ordered_json compared;
    compared["event"] = "compared";
    compared["pages"] = FlashPages;
    compared["differing"] = differing.size();
    auto& pages = compared["differing_pages"] = nlohmann::ordered_json::array();
    for (const std::int32_t page : differing) {
        pages.push_back(page + 1);
    }
    compared["elapsed"] = JsonSeconds(observer.Elapsed());
    if (differing.empty()) {
        // The status is kept for --json; the line is the person's.
        const Saying holds = SaidInBoth([&] {
            return Tr("the flash holds {image} (SHA-256 {sha256})",
                      {{"image", imagePath_}, {"sha256", image_.Sha256}});
        });
        observer.SetStatus(holds.English);
        return {.Result = {Success, "equal", {}},
                .Sha256 = image_.Sha256,
                .Out = {holds.Local},
                .Objects = {compared}};
    }
    // The first pages named on standard error; --json lists them all. The sums tell an erased
    // flash as its bytes would.
    const std::string flash =
        read.Bytes.empty() && ErasedSums(read.Sums) ? std::string(FlashSize, '\xFF') : read.Bytes;
    return {.Result = DiagnosedInBoth([&] {
                return Diagnosis{FlashDiffers,
                                 "differs",
                                 {DifferingPagesLine(differing, flash)},
                                 Tr("the flash differs from the image")};
            }),
            .Sha256 = image_.Sha256,
            .Objects = {compared}};
}

}  // namespace lumetra
