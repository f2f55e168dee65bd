#include "cli/commands/port_choice.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>

#include "cli/commands/help_words.h"
#include "cli/ports/port_catalog.h"
#include "link/io_object.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

const char* const MatchEnvironment = "LUMETRA_MATCH";

std::string NotAMatch(const std::string& text) {
    return Tr(
        "'{text}' is not VID:PID[:SERIAL] (four hex digits each, as 'lumetra-cli ports' "
        "shows them; * for any serial)",
        {{"text", text}});
}

// A port of the list under an error: its name and what it is.
Saying ListedPort(const PortEntry& entry) {
    return SaidInBoth([&] { return "  " + entry.Name + "  " + Describe(entry); });
}

// --match, else $LUMETRA_MATCH; a line that says why when its text is no identity.
std::vector<PortMatch> ChosenMatches(const std::vector<std::string>& given,
                                     std::vector<Saying>& errors) {
    std::vector<std::string> texts = given;
    const char* source = "--match";
    if (texts.empty()) {
        if (const char* list = std::getenv(MatchEnvironment)) {
            auto split = SplitMatchList(list);
            if (!split) {
                errors.push_back(SaidInBoth([] {
                    return Tr(
                        "error: {variable}: a quote is left open: close it, as in "
                        "LUMETRA_MATCH=\"0403:6001:'A1 B'\"",
                        {{"variable", MatchEnvironment}});
                }));
                return {};
            }
            texts = *split;
            source = MatchEnvironment;
        }
    }
    std::vector<PortMatch> matches;
    for (const std::string& text : texts) {
        if (auto match = ParsePortMatch(text)) {
            matches.push_back(*match);
        } else {
            errors.push_back(SaidInBoth([&] {
                return Tr("error: {source}: {problem}",
                          {{"source", source}, {"problem", NotAMatch(text)}});
            }));
        }
    }
    return matches;
}

PortChoice NoneMatch(const std::vector<PortEntry>& entries) {
    PortChoice none{{}, {SaidInBoth([] {
                        return Tr(
                            "error: no USB serial adapter matches --match (or "
                            "$LUMETRA_MATCH): connect the calculators, or compare with "
                            "these identities");
                    })}};
    for (const PortEntry& entry : entries) {
        none.Errors.push_back(ListedPort(entry));
    }
    return none;
}

// Without --port and --match: LUMETRA_PORT, else the one likely port; several or none is for the
// user to sort out, and `errors` says so with the ports there are.
PortChoice ChooseDefault() {
    if (const char* port = std::getenv("LUMETRA_PORT"); port != nullptr && *port != '\0') {
        return {{port}, {}};
    }
    const std::vector<PortEntry> entries = DescribePorts(TIOObject::GetPortList());
    if (auto port = ChooseDefaultPort(entries)) {
        return {{*port}, {}};
    }
    const std::size_t likely = CalculatorPorts(entries).size();
    PortChoice none{{}, {SaidInBoth([&] {
                        return likely == 0
                                   ? Tr("error: no USB serial adapter or emulator pipe found: "
                                        "connect the calculator or start the emulator, or name "
                                        "the port with --port")
                                   // TRANSLATORS: {count} is 2 or more.
                                   : TrPlural(
                                         "error: {count} USB serial adapter or emulator "
                                         "pipe found: choose one with --port (or set "
                                         "LUMETRA_PORT)",
                                         "error: {count} USB serial adapters and emulator "
                                         "pipes found: choose one with --port (or set "
                                         "LUMETRA_PORT)",
                                         likely, {{"count", Number(likely)}});
                    })}};
    for (const PortEntry& entry : entries) {
        none.Errors.push_back(ListedPort(entry));
    }
    return none;
}

}  // namespace

void PortOptions::Add(CLI::App& command, PortNeed need) {
    need_ = need;
    if (need == PortNeed::One) {
        command
            .add_option("--port", named_,
                        // TRANSLATORS: {examples}: serial ports as people here name them
                        // (ttyUSB0, COM3); {variable}: the environment variable of the default.
                        Tr("Serial port ({examples}) or emulator pipe (QZ01); default: "
                           "{variable}, else the one USB serial port or emulator pipe",
                           {{"examples", PortExamples()}, {"variable", Variable("LUMETRA_PORT")}}))
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    } else if (need == PortNeed::OneOrMore) {
        auto* port = command.add_option(
            "--port", named_,
            // TRANSLATORS: as the --port above, for a command that takes several ports.
            Tr("Serial port ({examples}) or emulator pipe (QZ01); repeat it for several "
               "calculators at once; default: {variable}, else the one USB serial port or "
               "emulator pipe",
               {{"examples", PortExamples()}, {"variable", Variable("LUMETRA_PORT")}}));
        port->allow_extra_args(false);
        command.add_flag("--all", all_, Tr("Every USB serial port and emulator pipe at once"))
            ->excludes(port);
    }
    if (need != PortNeed::None) {
        command
            .add_option(
                "--match", match_,
                // TRANSLATORS: {variable}: the environment variable of the default.
                Tr("Only USB adapters with this identity (VID:PID or VID:PID:SERIAL, * for any "
                   "serial, as 'lumetra-cli ports' shows it); repeat it for several; others are "
                   "never opened; default: {variable} (identities separated by spaces or commas, "
                   "a serial with either in quotes)",
                   {{"variable", Variable("LUMETRA_MATCH")}}))
            ->option_text("VID:PID[:SERIAL]")
            ->allow_extra_args(false)
            ->check(CLI::Validator(
                [](const std::string& text) {
                    return ParsePortMatch(text) ? std::string() : NotAMatch(text);
                },
                "", "identity"));
    }
}

PortChoice PortOptions::Choose() const {
    if (need_ == PortNeed::None) {
        return {};
    }
    std::vector<Saying> errors;
    std::vector<PortMatch> matches = ChosenMatches(match_, errors);
    if (!errors.empty()) {
        return {{}, errors};
    }
    if (need_ == PortNeed::Watched) {
        return {{}, {}, matches};
    }
    if (!named_.empty()) {
        // Two downloads cannot share a port, however it is named.
        for (auto port = named_.begin(); port != named_.end(); ++port) {
            const auto same = std::find_if(named_.begin(), port, [&](const std::string& earlier) {
                return SamePort(earlier, *port);
            });
            if (same == port) {
                continue;
            }
            if (*same == *port) {
                return {{}, {SaidInBoth([&] {
                            return Tr("error: --port {port} is named twice", {{"port", *port}});
                        })}};
            }
            return {{}, {SaidInBoth([&] {
                        return Tr(
                            "error: --port {first} and --port {second} are the same port: "
                            "name it once",
                            {{"first", *same}, {"second", *port}});
                    })}};
        }
        return {named_, {}};
    }
    if (all_ || !matches.empty()) {
        const std::vector<PortEntry> entries = DescribePorts(TIOObject::GetPortList());
        std::vector<std::string> ports =
            matches.empty() ? CalculatorPorts(entries) : MatchingPorts(entries, matches);
        if (ports.empty() && !matches.empty()) {
            return NoneMatch(entries);
        }
        if (ports.empty()) {
            return {{}, {SaidInBoth([] {
                        return Tr(
                            "error: no USB serial port or emulator pipe found: connect the "
                            "calculators or start the emulators");
                    })}};
        }
        if (!all_ && ports.size() > 1) {
            PortChoice several{{}, {SaidInBoth([&] {
                                   // TRANSLATORS: {count} is 2 or more.
                                   return TrPlural(
                                       "error: {count} adapter matches: name one "
                                       "with --port, or flash them all with --all",
                                       "error: {count} adapters match: name one "
                                       "with --port, or flash them all with --all",
                                       ports.size(), {{"count", Number(ports.size())}});
                               })}};
            for (const std::string& port : ports) {
                several.Errors.push_back({"  " + port, "  " + port});
            }
            return several;
        }
        return {ports, {}, {}, all_};
    }
    return ChooseDefault();
}

}  // namespace lumetra
