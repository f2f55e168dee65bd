// The ports a command that takes ports runs on: --port as named; else the adapters --match (or
// $LUMETRA_MATCH) names, every one with --all; else $LUMETRA_PORT; else the one likely port.
// A port that does not match is never opened.
#pragma once

#include <string>
#include <vector>

#include "cli/commands/command.h"

namespace lumetra {

class PortOptions {
  public:
    // Adds --port (and, for OneOrMore, its repetition and --all) and --match to `command`;
    // only --match for Watched, nothing for None. Each use of --port and --match takes one
    // value, so that the arguments after it stay the command's.
    void Add(CLI::App& command, PortNeed need);
    // The ports named, or every USB serial port and emulator pipe with --all (only the matching
    // adapters with --match), else the one ChooseDefault finds. None, with the lines that say
    // why, when that is no choice.
    PortChoice Choose() const;
    // As given: the ports of --port, and --all.
    const std::vector<std::string>& Named() const { return named_; }
    bool All() const { return all_; }

  private:
    PortNeed need_ = PortNeed::None;
    std::vector<std::string> named_;
    std::vector<std::string> match_;
    bool all_ = false;
};

}  // namespace lumetra
