// The image read once before any port is touched: its bytes, shared by every download, and its
// fingerprint (SHA-256), which every end object and log line names.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "cli/output/cli_observer.h"

namespace lumetra {

struct ImageOnce {
    std::shared_ptr<const std::string> Bytes;
    std::string Sha256;  // 64 lowercase hex digits
};

// Reads and checks the image at `path`; `expectedSha256` (any case; empty: none) refuses an
// image with another fingerprint, naming both. A refusal is said through `observer` as a
// download says it (with --json its end object) and its exit status comes instead.
std::variant<ImageOnce, int> ReadImageOnce(const std::string& path,
                                           const std::string& expectedSha256, CliObserver& observer,
                                           bool json);

// True for 64 hex digits, as --expect-sha256 takes them.
bool IsSha256Hex(const std::string& text);

}  // namespace lumetra
