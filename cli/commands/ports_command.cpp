#include "cli/commands/ports_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/output/port_listing.h"
#include "cli/ports/port_catalog.h"
#include "diagnosis/exit_status.h"
#include "link/io_object.h"
#include "utils/translate.h"

namespace lumetra {

std::string PortsCommand::Description() const {
    return Tr("List the serial ports and emulator pipes, each with what it is");
}

void PortsCommand::AddOptions(CLI::App& command) {
    command.add_flag("--json", json_, Tr("One JSON array of the ports on standard output"));
}

int PortsCommand::Run(const PortOptions&) {
    const std::vector<PortEntry> entries = DescribePorts(TIOObject::GetPortList());
    if (json_) {
        std::printf("%s\n", PortsJson(entries).c_str());
    } else {
        std::printf("%s", PortTable(entries).c_str());
    }
    return Success;
}

}  // namespace lumetra
