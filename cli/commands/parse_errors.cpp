#include "cli/commands/parse_errors.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <vector>

#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

// The program and the command it parsed: where the error was found.
std::vector<const CLI::App*> Parsed(const CLI::App& app) {
    std::vector<const CLI::App*> parsed{&app};
    for (const CLI::App* command : app.get_subcommands()) {
        parsed.push_back(command);
    }
    return parsed;
}

// The arguments in the order they were typed.
std::string Typed(const std::vector<std::string>& arguments) {
    std::string typed;
    for (const std::string& argument : arguments) {
        typed += (typed.empty() ? "" : " ") + TerminalText(argument);
    }
    return typed;
}

// Our text for `error`. CLI11's errors carry their message alone, made from the names of the
// options or arguments at fault: the names are those whose message, made again, is the one
// thrown.
std::optional<std::string> Ours(const CLI::App& app, const CLI::ParseError& error) {
    const std::string said = error.what();
    const auto was = [&said](const CLI::Error& made) { return said == made.what(); };
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        was(CLI::RequiredError::Subcommand(1))) {
        // TRANSLATORS: lumetra-cli was started without a command (flash, read, ...), or with
        // one it does not know.
        return Tr("A subcommand is required");
    }
    for (const CLI::App* parsed : Parsed(app)) {
        const std::vector<std::string> extras = parsed->remaining();
        if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty() &&
            was(CLI::ExtrasError(extras))) {
            return TrPlural("The following argument was not expected: {arguments}",
                            "The following arguments were not expected: {arguments}", extras.size(),
                            {{"arguments", Typed(extras)}});
        }
        for (const CLI::Option* option : parsed->get_options()) {
            const std::string name = option->get_name();
            if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
                was(CLI::RequiredError(name))) {
                return Tr("{argument} is required", {{"argument", name}});
            }
            if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
                was(CLI::ArgumentMismatch::TypedAtLeast(name, option->get_items_expected_min(),
                                                        option->get_type_name()))) {
                // TRANSLATORS: an option was given as the last argument, without its value:
                // "--port needs a value".
                return Tr("{option} needs a value", {{"option", name}});
            }
            for (const CLI::Option* other : option->get_excludes()) {
                if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr &&
                    was(CLI::ExcludesError(name, other->get_name()))) {
                    return Tr("{option} cannot be given with {other}",
                              {{"option", name}, {"other", other->get_name()}});
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::string ParseErrorLines(const CLI::App& app, const CLI::ParseError& error) {
    const std::optional<std::string> ours =
        CurrentLanguage().IsEnglish() ? std::nullopt : Ours(app, error);
    return (ours ? *ours : TerminalLines(error.what())) + "\n" +
           Tr("Run with --help for more information.") + "\n";
}

}  // namespace lumetra
