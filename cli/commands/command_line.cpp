#include "cli/commands/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "cli/commands/help_formatter.h"
#include "cli/commands/help_words.h"
#include "cli/commands/parse_errors.h"
#include "cli/commands/port_choice.h"
#include "diagnosis/exit_status.h"
#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

std::string PortNote() {
    return "\n\n" +
           // TRANSLATORS: the end of lumetra-cli --help. Break the lines ("\n") where yours fit
           // in 79 columns.
           Tr("Without --port, the port is the one USB adapter that --match (else {match}:\n"
              "identities separated by spaces or commas, a serial with either in quotes) names, "
              "else\n{port}, else the one USB serial port or emulator pipe there is. A built-in "
              "serial\nport is used only when named; none or several to choose from is an error "
              "(status 1) that\nlists the ports.",
              {{"match", Variable("LUMETRA_MATCH")}, {"port", Variable("LUMETRA_PORT")}});
}

int Parsed(const std::vector<std::unique_ptr<Command>>& commands, const std::string& version,
           int argc, const char* const* argv) {
    CLI::App app{
        Tr("Writes an operating system image into a calculator's flash, over a serial "
           "port or an emulator's pipe.")};
    UseReadersHelp(app);
    app.footer(ExitStatusHelp() + PortNote());
    app.set_version_flag("--version", version, Tr("Display program version information and exit"));
    app.require_subcommand(1);

    std::vector<CLI::App*> subcommands;
    std::vector<PortOptions> portOptions(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Command& command = *commands[i];
        CLI::App* subcommand = app.add_subcommand(command.Name(), command.Description());
        portOptions[i].Add(*subcommand, command.Ports());
        command.AddOptions(*subcommand);
        subcommand->footer(ExitStatusHelp(CommandOf(command.Name())));
        subcommands.push_back(subcommand);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        app.exit(e);  // the help or the version
        return Success;
    } catch (const CLI::ParseError& e) {
        std::fflush(stdout);
        std::fputs(ParseErrorLines(app, e).c_str(), stderr);
        return Usage;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (*subcommands[i]) {
            return commands[i]->Run(portOptions[i]);
        }
    }
    return Usage;
}

int Unexpected(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", TerminalLines(what).c_str());
    return InternalProblem;
}

}  // namespace

int RunCommandLine(const std::vector<std::unique_ptr<Command>>& commands,
                   const std::string& version, int argc, const char* const* argv) {
    try {
        return Parsed(commands, version, argc, argv);
    } catch (const std::exception& e) {
        return Unexpected(e.what());
    } catch (...) {
        // Catches what does not derive from std::exception and so has no text to show.
        return Unexpected("an unknown failure");
    }
}

}  // namespace lumetra
