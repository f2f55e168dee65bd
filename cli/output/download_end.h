// How the command line ends a download's output: the diagnosis's lines and --json's last
// object.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/cli_observer.h"
#include "diagnosis/diagnosis.h"
#include "protocol/download.h"

namespace lumetra {

// What the command line says of a diagnosis on standard error, as said and as kept: "error: "
// and its headline, then its lines.
std::vector<Saying> ErrorLines(const Diagnosis& diagnosis);

// Seconds as every JSON object's "elapsed" carries them: three decimals, as people read seconds
// and milliseconds.
double JsonSeconds(double seconds);

// "sent in 13 seconds": the line that ends a download that sent the image, in this thread's
// language.
std::string SentLine(const DownloadResult& result);

// --json's last object: the outcome, the image's SHA-256 (null when it was not read), the
// window's text of a failure, and every line said on standard error (on success the sent line
// instead); in a fleet with the port.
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
