// `lumetra-cli flash`: the image into one calculator, or into several at once.
#pragma once

#include "cli/commands/command.h"
#include "cli/commands/output_options.h"
#include "utils/translate.h"

namespace lumetra {

struct FlashOptions {
    std::string Image;
    std::string ExpectSha256;  // empty: any image
    std::string Log;           // a file that takes each finished download as a JSON line
    std::string Backup;        // the flash is read into this file first; empty: no backup
    OutputOptions Output;
    bool Force = false;  // the backup may replace a file
};

class FlashCommand : public Command {
  public:
    std::string Name() const override { return "flash"; }
    std::string Description() const override { return Tr("Send IMAGE to the calculator"); }
    PortNeed Ports() const override { return PortNeed::OneOrMore; }
    void AddOptions(CLI::App& command) override;
    int Run(const PortOptions& ports) override;

  private:
    FlashOptions options_;
    const CLI::App* command_ = nullptr;  // its parent's name is the program, as it was run
};

}  // namespace lumetra
