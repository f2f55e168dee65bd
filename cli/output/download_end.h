// How the command line ends a download's output: the diagnosis's lines and --json's last
// object.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/output/cli_observer.h"
#include "diagnosis/diagnosis.h"
#include "protocol/download.h"

namespace lumetra {

// What the diagnosis of `result` needs beyond it, found on this system now.
FlashFacts FactsOf(const DownloadResult& result, const std::string& port,
                   const std::string& imagePath, const OpenFailure& open, int interruptedStatus);

// --json's last object: the outcome, the image's SHA-256 (null when it was not read), and every
// line said on standard error (on success the elapsed time instead); in a fleet with the port.
nlohmann::ordered_json JsonEnd(const CliObserver& observer, const std::string& outcome, int status,
                               const std::optional<DownloadResult>& result,
                               const std::string& sha256);

// Says the diagnosis's lines and, for --json, prints the last object. `elapsedLine`: after a
// success the elapsed time goes to standard output (one download alone, without --json or
// --quiet; a fleet says it in its summary).
void Conclude(CliObserver& observer, const Diagnosis& diagnosis,
              const std::optional<DownloadResult>& result, bool json, bool elapsedLine,
              const std::string& sha256);

}  // namespace lumetra
