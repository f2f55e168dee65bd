// `lumetra-cli verify`: does the calculator's flash hold this image?
#pragma once

#include "cli/commands/command.h"
#include "cli/commands/output_options.h"

#include <string>
#include <vector>
#include "utils/translate.h"

namespace lumetra {

class VerifyCommand : public Command {
  public:
    std::string Name() const override { return "verify"; }
    std::string Description() const override {
        return Tr(
            "Compare the calculator's flash with IMAGE (nothing is written to the calculator)");
    }
    PortNeed Ports() const override { return PortNeed::OneOrMore; }
    void AddOptions(CLI::App& command) override;
    int Run(const PortOptions& ports) override;

  private:
    // Why the command takes one port only, when it does.
    std::vector<std::string> OnePortFor() const;

    OutputOptions options_;
    std::string image_, expectSha256_, log_;
    bool words_ = false;
};

}  // namespace lumetra
