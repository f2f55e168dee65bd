#include "cli/fleet/verify_job.h"

#include <cmath>

#include "cli/output/download_end.h"
#include "diagnosis/exit_status.h"
#include "protocol/flash_read.h"

namespace lumetra {

JobEnd VerifyJob::Whole(const std::string& flash, CliObserver& observer) const {
    const std::vector<std::int32_t> differing = DifferingPages(flash, *image_.Bytes);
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
        const std::string holds =
            "the flash holds " + imagePath_ + " (SHA-256 " + image_.Sha256 + ")";
        observer.SetStatus(holds);
        return {.Result = {Success, "equal", {}},
                .Sha256 = image_.Sha256,
                .Out = {holds},
                .Objects = {compared}};
    }
    // The first pages named on standard error; --json lists them all.
    return {.Result = {FlashDiffers,
                       "differs",
                       {DifferingPagesLine(differing, flash)},
                       "the flash differs from the image"},
            .Sha256 = image_.Sha256,
            .Objects = {compared}};
}

}  // namespace lumetra
