// `lumetra-cli read`: the calculator's whole flash into a file, its SHA-256 beside it.
#pragma once

#include "cli/commands/command.h"
#include "cli/commands/output_options.h"
#include "utils/translate.h"

namespace lumetra {

class ReadCommand : public Command {
  public:
    std::string Name() const override { return "read"; }
    std::string Description() const override {
        return Tr("Read the calculator's flash into FILE (nothing is written to the calculator)");
    }
    PortNeed Ports() const override { return PortNeed::One; }
    void AddOptions(CLI::App& command) override;
    int Run(const PortOptions& ports) override;

  private:
    OutputOptions options_;
    std::string file_, log_;
    bool force_ = false;
    bool words_ = false;
};

}  // namespace lumetra
