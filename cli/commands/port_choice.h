// The ports a command that takes ports runs on: --port as named, --all, else $LUMETRA_PORT or
// the one likely port.
#pragma once

#include <string>
#include <vector>

#include "cli/commands/command.h"

namespace lumetra {

class PortOptions {
  public:
    // Adds --port (and, for OneOrMore, its repetition and --all) to `command`; nothing for
    // None and Watched.
    void Add(CLI::App& command, PortNeed need);
    // The ports named, or every USB serial port and emulator pipe with --all, else the one
    // ChooseDefault finds. None, with the lines that say why, when that is no choice.
    PortChoice Choose() const;

  private:
    PortNeed need_ = PortNeed::None;
    std::vector<std::string> named_;
    bool all_ = false;
};

}  // namespace lumetra
