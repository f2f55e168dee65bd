// `lumetra-cli flash`: the downloads to its ports, one alone or several at once, then how they
// ended (one download's own lines, or the summary of several).
#pragma once

#include <string>
#include <vector>

#include "cli/commands/flash_command.h"
#include "utils/shell_quote.h"

namespace lumetra {

// Returns the exit status: the download's own when it ran alone, else FleetStatus; or the
// image's, or Usage when the log cannot be opened or --backup would replace a file. `alone`: one
// port, asked for as one. `program`: lumetra-cli as it was run, for the command that retries the
// failed ports.
int FlashPorts(const std::vector<std::string>& ports, bool alone, const FlashOptions& options,
               const std::string& program);

// Says `lines` (why the command line is no download) as a download's end, with --json its end
// object; returns Usage.
int UsageEnd(const std::vector<std::string>& lines, const FlashOptions& options);

// The command that flashes `ports` as `options` says: the same image and options, a line for
// each shell of the system.
std::vector<ShellLine> RetryCommand(const std::string& program, const FlashOptions& options,
                                    const std::vector<std::string>& ports);

}  // namespace lumetra
