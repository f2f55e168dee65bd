#include "cli/commands/command_list.h"

#include "cli/commands/doctor_command.h"
#include "cli/commands/flash_command.h"
#include "cli/commands/ports_command.h"
#include "cli/commands/probe_command.h"
#include "cli/commands/read_command.h"
#include "cli/commands/verify_command.h"
#include "cli/commands/watch_command.h"

namespace lumetra {

std::vector<std::unique_ptr<Command>> AllCommands(const std::string& version) {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<PortsCommand>());
    commands.push_back(std::make_unique<FlashCommand>());
    commands.push_back(std::make_unique<WatchCommand>());
    commands.push_back(std::make_unique<ProbeCommand>());
    commands.push_back(std::make_unique<ReadCommand>());
    commands.push_back(std::make_unique<VerifyCommand>());
    commands.push_back(std::make_unique<DoctorCommand>(version));
    return commands;
}

}  // namespace lumetra
