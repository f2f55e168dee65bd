#include "cli/fleet/read_job.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "diagnosis/exit_status.h"
#include "utils/sha256.h"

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
        return {.Result = {
                    ImageProblem,
                    "file",
                    {"error: " + std::string(e.what()),
                     "the flash was read but not saved: nothing was written to " + file_->Path()}}};
    }
    const std::string sha256 = Sha256Hex(flash);
    char summary[160];
    std::snprintf(summary, sizeof summary, "read 512 pages (131,072 bytes) in %.0f seconds",
                  observer.Elapsed());
    observer.SetStatus(summary);
    nlohmann::ordered_json saved;
    saved["event"] = "saved";
    saved["file"] = file_->Path();
    saved["bytes"] = flash.size();
    saved["sha256"] = sha256;
    saved["elapsed"] = std::round(observer.Elapsed() * 1000) / 1000;
    return {.Result = {Success, "read", {}},
            .Sha256 = sha256,
            .Out = {std::string(summary) + " into " + file_->Path(), "SHA-256 " + sha256},
            .Objects = {saved}};
}

}  // namespace lumetra
