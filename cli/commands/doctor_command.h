// `lumetra-cli doctor`: what a person checks before asking for help, a line each, with what is
// wrong and what to do. It changes nothing on the system.
#pragma once

#include "cli/commands/command.h"

namespace lumetra {

class DoctorCommand : public Command {
  public:
    explicit DoctorCommand(std::string version) : version_(std::move(version)) {}
    std::string Name() const override { return "doctor"; }
    std::string Description() const override;
    // Every USB serial port and emulator pipe, or the one --port names.
    PortNeed Ports() const override { return PortNeed::None; }
    void AddOptions(CLI::App& command) override;
    // 0 when nothing is wrong, Usage (1) when something is.
    int Run(const PortOptions& ports) override;

  private:
    const std::string version_;
    std::string port_, image_;
    bool json_ = false;
};

}  // namespace lumetra
