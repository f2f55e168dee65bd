#include "cli/commands/help_formatter.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "utils/translate.h"

namespace lumetra {

namespace {

// CLI11's layout, with its words in the reader's language.
class ReadersFormatter : public CLI::Formatter {
  public:
    ReadersFormatter() {
        // TRANSLATORS: the start of the help's usage line, "Usage: lumetra-cli [OPTIONS] ...".
        label("Usage", TrIn("help", "Usage"));
        // TRANSLATORS: in the usage line, where the options go: "[OPTIONS]".
        label("OPTIONS", TrIn("help", "OPTIONS"));
        // TRANSLATORS: in the usage line, where the command goes: "lumetra-cli [OPTIONS]
        // SUBCOMMAND" (flash, read, ...).
        label("SUBCOMMAND", TrIn("help", "SUBCOMMAND"));
        label("SUBCOMMANDS", TrIn("help", "SUBCOMMANDS"));
        // TRANSLATORS: the heading over the arguments given without an option (IMAGE, FILE).
        label("Positionals", TrIn("help", "Positionals"));
        // TRANSLATORS: after an option or argument that takes a value: the kind of value, text.
        label("TEXT", TrIn("help", "TEXT"));
        // TRANSLATORS: after an argument that must be given: "IMAGE TEXT REQUIRED".
        label("REQUIRED", TrIn("help", "REQUIRED"));
        // TRANSLATORS: after an option, the options it cannot be given with: "--all Excludes:
        // --port".
        label("Excludes", TrIn("help", "Excludes"));
        // TRANSLATORS: after an option, the options it cannot be given without.
        label("Needs", TrIn("help", "Needs"));
        // TRANSLATORS: after an option, the environment variable that sets it.
        label("Env", TrIn("help", "Env"));
    }

    std::string make_group(std::string group, bool is_positional,
                           std::vector<const CLI::Option*> opts) const override {
        // Every option is in CLI11's one group, "Options"; the positionals' come labelled.
        // TRANSLATORS: the heading over the options in the help.
        const std::string heading = group == "Options" ? TrIn("help", "Options") : group;
        return CLI::Formatter::make_group(heading, is_positional, std::move(opts));
    }
};

}  // namespace

void UseReadersHelp(CLI::App& app) {
    app.formatter(std::make_shared<ReadersFormatter>());
    // A subcommand takes its group, the heading of the list of commands, from its parent.
    // TRANSLATORS: the heading over the list of commands (flash, read, ...) in the help.
    app.group(TrIn("help", "Subcommands"));
    app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
}

}  // namespace lumetra
