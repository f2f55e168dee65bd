// `lumetra-cli probe`: does the boot monitor answer on these ports? Only the handshake is sent:
// nothing is written to a calculator.
#pragma once

#include "cli/commands/command.h"
#include "utils/translate.h"

namespace lumetra {

class ProbeCommand : public Command {
  public:
    std::string Name() const override { return "probe"; }
    std::string Description() const override {
        return Tr("Ask whether the boot monitor answers on each port (nothing is written)");
    }
    PortNeed Ports() const override { return PortNeed::OneOrMore; }
    void AddOptions(CLI::App& command) override;
    int Run(const PortOptions& ports) override;

  private:
    bool json_ = false, trace_ = false;
};

}  // namespace lumetra
