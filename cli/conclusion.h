// How lumetra-cli ends a download's output: the verdict's lines and --json's last object.
#pragma once

#include <optional>
#include <string>

#include "cli/terminal_observer.h"
#include "cli/verdict.h"
#include "protocol/download.h"

namespace lumetra {

// --json's last object: the outcome, and every line said on standard error (on success the
// elapsed time instead); in a fleet with the port.
std::string JsonEnd(const TerminalObserver& observer, const std::string& outcome, int status,
                    const std::optional<DownloadResult>& result);

// Says the verdict's lines and, for --json, prints the last object. Alone, the elapsed time on
// success goes to standard output (not with --json or --quiet); a fleet says it in its summary.
void Conclude(TerminalObserver& observer, const Verdict& verdict, bool json, bool quiet,
              const std::optional<DownloadResult>& result);

}  // namespace lumetra
