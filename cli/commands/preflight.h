// What every command that works on ports settles before one is opened, the same way for all
// and in this order: its arguments, the image, the destination of what is read, the log, then
// the ports. A refusal is said as the command's end (with --json its end object) and sends
// nothing to a calculator.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/command.h"
#include "cli/output/download_log.h"
#include "cli/output/image_once.h"
#include "cli/output/progress_mode.h"
#include "cli/output/saved_file.h"

namespace lumetra {

class PortOptions;

struct PreflightRequest {
    const PortOptions& Ports;
    bool Json = false, Quiet = false, Trace = false;
    // Why the command needs one port alone, for each reason it has ("--trace shows the bytes
    // of one port"); none: any number.
    std::vector<std::string> OnePortFor = {};
    std::string ImagePath = {}, ExpectSha256 = {};  // no path: no image
    // Where what is read goes (`read FILE`, `--backup FILE`); empty: nowhere. `Replace`:
    // --force, which is refused without a destination.
    std::string Destination = {};
    bool Replace = false;
    std::string LogPath = {};  // empty: no log
};

// What passed.
struct Preflight {
    ProgressMode Progress = ProgressMode::Lines;
    ImageOnce Image = {};                    // no bytes: no image
    std::shared_ptr<SavedFile> Destination;  // null: none
    std::shared_ptr<DownloadLog> Log;        // null: none
    PortChoice Ports;                        // no ports for a command that watches
    bool Alone = false;                      // one port, asked for as one
};

// The checks, in their order; the first refusal's exit status once it is said. From here on
// interrupts are counted, not the end of the process: a destination is never left behind.
std::variant<Preflight, int> RunPreflight(const PreflightRequest& request);

}  // namespace lumetra
