#include "cli/fleet/verify_job.h"

#include <cmath>

#include "diagnosis/diagnosis.h"
#include "diagnosis/exit_status.h"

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
    compared["elapsed"] = std::round(observer.Elapsed() * 1000) / 1000;
    if (differing.empty()) {
        return {.Result = {Success, "equal", {}},
                .Sha256 = image_.Sha256,
                .Out = {"the flash holds " + imagePath_ + " (SHA-256 " + image_.Sha256 + ")"},
                .Objects = {compared}};
    }
    // The first pages named on standard error; --json lists them all.
    return {.Result = {FlashDiffers,
                       "differs",
                       {"error: the flash differs from the image", DifferingPagesLine(differing)}},
            .Sha256 = image_.Sha256,
            .Objects = {compared}};
}

}  // namespace lumetra
