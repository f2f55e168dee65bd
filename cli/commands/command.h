// One command of lumetra-cli (`ports`, `flash`, `watch`): its options, the ports it takes and
// what it does. A new command is a class like these, in a file of its own here, and a line in
// AllCommands (command_list.cpp).
#pragma once

#include <string>
#include <vector>

#include "cli/ports/port_match.h"
#include "utils/translate.h"

namespace CLI {
class App;
}  // namespace CLI

namespace lumetra {

// The ports a command takes. One and OneOrMore: chosen by its preflight once what it checks
// first has passed (preflight.h), by --port (repeated for OneOrMore, which also has --all) or
// the default rules (port_choice.h). None: it takes no port, or finds its own. Watched: it
// waits for ports to appear, while it runs.
enum class PortNeed { None, One, OneOrMore, Watched };

// The ports chosen for a command: none when there is no choice, with the lines that say why (in
// the reader's language, and in English for --json).
// Matches: the identities of --match or $LUMETRA_MATCH, for a Watched command to choose by.
// Several: the ports were asked for as several (--all), however many were found.
struct PortChoice {
    std::vector<std::string> Ports;
    std::vector<Saying> Errors;
    std::vector<PortMatch> Matches = {};
    bool Several = false;
};

class PortOptions;

class Command {
  public:
    virtual ~Command() = default;

    virtual std::string Name() const = 0;
    // Its line in --help.
    virtual std::string Description() const = 0;
    virtual PortNeed Ports() const = 0;
    // Its own options and arguments, on its subcommand; the port options come from Ports().
    virtual void AddOptions(CLI::App& command) = 0;
    // Runs it once the command line is parsed, choosing its ports from `ports` once what it
    // checks first has passed (preflight.h); the exit status.
    virtual int Run(const PortOptions& ports) = 0;
};

}  // namespace lumetra
