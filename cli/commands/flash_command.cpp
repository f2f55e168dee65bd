#include "cli/commands/flash_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands/flash_ports.h"
#include "cli/commands/record_options.h"
#include "diagnosis/exit_status.h"

namespace lumetra {

void FlashCommand::AddOptions(CLI::App& command) {
    command.add_flag("--trace", options_.Trace,
                     "Show every byte sent and received on standard error");
    command.add_flag("--quiet", options_.Quiet,
                     "No steps, no progress and no final line; errors only");
    command.add_flag(
        "--json", options_.Json,
        "One JSON object per line on standard output: each step, each page, then the outcome "
        "with the exit status; errors stay text on standard error");
    AddRecordOptions(command, options_.ExpectSha256, options_.Log);
    command
        .add_option("--backup", options_.Backup,
                    "Read the flash into FILE first, in the same session; the image is written "
                    "only once FILE holds the whole flash")
        ->option_text("FILE");
    command.add_flag("--force", options_.Force, "With --backup: replace FILE when it exists");
    command.add_option("IMAGE", options_.Image, "The image file (130817 to 131072 bytes)")
        ->required();
    command_ = &command;
}

int FlashCommand::Run(const PortChoice& ports) {
    if (ports.Ports.empty()) {
        return UsageEnd(ports.Errors, options_);
    }
    const bool alone = ports.Ports.size() == 1 && !ports.Several;
    if (!alone && !options_.Backup.empty()) {
        std::fprintf(stderr,
                     "error: --backup keeps the flash of one calculator: name one port with "
                     "--port\n");
        return Usage;
    }
    if (!alone && options_.Trace) {
        std::fprintf(stderr,
                     "error: --trace shows the bytes of one port: name one port with --port\n");
        return Usage;
    }
    return FlashPorts(ports.Ports, alone, options_, command_->get_parent()->get_name());
}

}  // namespace lumetra
