// `lumetra-cli ports`: the serial ports and emulator pipes, each with what it is.
#pragma once

#include "cli/commands/command.h"

namespace lumetra {

class PortsCommand : public Command {
  public:
    std::string Name() const override { return "ports"; }
    std::string Description() const override;
    PortNeed Ports() const override { return PortNeed::None; }
    void AddOptions(CLI::App& command) override;
    int Run(const PortOptions& ports) override;

  private:
    bool json_ = false;
};

}  // namespace lumetra
