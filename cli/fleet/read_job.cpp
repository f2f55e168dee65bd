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
        return {.Result = {
                    DestinationProblem,
                    "file",
                    {"the flash was read but not saved: nothing was written to " + file_->Path()},
                    e.what()}};
    }
    const std::string sha256 = Sha256Hex(flash);
    const auto seconds = static_cast<std::uint64_t>(std::llround(observer.Elapsed()));
    const std::string summary = TrPlural("read 512 pages (131,072 bytes) in {seconds} second",
                                         "read 512 pages (131,072 bytes) in {seconds} seconds",
                                         seconds, {{"seconds", std::to_string(seconds)}});
    observer.SetStatus(summary);
    nlohmann::ordered_json saved;
    saved["event"] = "saved";
    saved["file"] = file_->Path();
    saved["bytes"] = flash.size();
    saved["sha256"] = sha256;
    saved["elapsed"] = JsonSeconds(observer.Elapsed());
    return {.Result = {Success, "read", {}},
            .Sha256 = sha256,
            .Out = {summary + " into " + file_->Path(), "SHA-256 " + sha256},
            .Objects = {saved}};
}

}  // namespace lumetra
