// The image read once before any port is touched: its bytes, shared by every download, and its
// fingerprint (SHA-256), which every end object and log line names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cli/output/cli_observer.h"
#include "diagnosis/diagnosis.h"
#include "protocol/download.h"

namespace lumetra {

struct ImageOnce {
    std::shared_ptr<const std::string> Bytes;
    std::string Sha256;  // 64 lowercase hex digits
};

// Why the image was refused, for the caller to say as a download's end.
struct ImageRefusal {
    Diagnosis Said;
    std::optional<DownloadResult> Result;  // the download's own refusal, when it made one
    std::string Sha256;                    // of an image read whole; else empty
};

// Reads and checks the image at `path`; `expectedSha256` (any case; empty: none) refuses an
// image with another fingerprint, naming both. The download's own error messages go through
// `observer`.
std::variant<ImageOnce, ImageRefusal> ReadImageOnce(const std::string& path,
                                                    const std::string& expectedSha256,
                                                    CliObserver& observer);

// True for 64 hex digits, as --expect-sha256 takes them.
bool IsSha256Hex(const std::string& text);

}  // namespace lumetra
