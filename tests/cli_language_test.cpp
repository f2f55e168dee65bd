// lumetra-cli's help and its answer to a wrong command line, in the reader's language: every
// sentence of each --help translated, the English as it has always been (tests/data/help), and
// the common mistakes named in each language with status 1. Run as people run it: an
// unprivileged user of dialout, the language from LANG.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/pipe_folder.h"
#include "support/test_user.h"

using namespace lumetra::test;
using namespace std::chrono_literals;
using Clock = ChildProcess::Clock;
namespace fs = std::filesystem;

namespace {

const char* const Languages[] = {"fr_FR.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8"};
// "": the program's own help.
const char* const Commands[] = {"", "ports", "flash", "watch", "probe", "read", "verify", "doctor"};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A word of letters, as "flash," or "(nothing": a first letter, then small letters.
bool IsWord(std::string token) {
    while (!token.empty() && std::string_view("(\"'").find(token.front()) != std::string::npos) {
        token.erase(0, 1);
    }
    while (!token.empty() && std::string_view(",.;:)\"'").find(token.back()) != std::string::npos) {
        token.pop_back();
    }
    const auto small = [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; };
    const bool letter = !token.empty() && (small(token[0]) || (token[0] >= 'A' && token[0] <= 'Z'));
    return token.size() >= 2 && letter && std::all_of(token.begin() + 1, token.end(), small);
}

// A line says something in words when two words of letters follow each other in it: option
// names, placeholders in capitals, paths, numbers and variables are no words.
bool SaysWords(const std::string& line) {
    std::istringstream tokens(line);
    bool previous = false;
    for (std::string token; tokens >> token;) {
        const bool word = IsWord(token);
        if (word && previous) {
            return true;
        }
        previous = word;
    }
    return false;
}

// The options a help lists: each "--name" on the lines that start with an option.
std::set<std::string> OptionNames(const std::string& help) {
    const auto inName = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    };
    std::set<std::string> names;
    for (const std::string& line : Lines(help)) {
        if (!line.starts_with("  -")) {
            continue;
        }
        for (auto at = line.find("--"); at != std::string::npos; at = line.find("--", at)) {
            auto end = at + 2;
            while (end < line.size() && inName(line[end])) {
                ++end;
            }
            names.insert(line.substr(at, end - at));
            at = end;
        }
    }
    return names;
}

// Columns on a terminal: a UTF-8 character takes one.
std::size_t Columns(const std::string& line) {
    std::size_t columns = 0;
    for (const char c : line) {
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return columns;
}

class CliLanguage : public ::testing::Test {
  protected:
    void SetUp() override { user_.Give(folder_); }

    struct Ended {
        int status;
        std::string out, err;
    };

    // lumetra-cli in the test's folder, with the system's language `lang` (LANG, nothing above).
    Ended RunCliIn(const std::string& lang, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/env", "-u",           "LANGUAGE",      "-u",
                                         "LC_ALL",       "-u",           "LC_MESSAGES",   "-u",
                                         "LUMETRA_LANG", "LANG=" + lang, LUMETRA_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess cli(user_.Command(argv), {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
        const auto end = cli.Wait(Clock::now() + 30s);
        EXPECT_TRUE(end.has_value()) << "lumetra-cli did not end";
        return {end ? end->status : -1, ReadText(dir_ / "cli.out"), ReadText(dir_ / "cli.err")};
    }

    // `command`'s --help (the program's for ""), its usage line naming the program as the
    // fixtures do.
    std::string Help(const std::string& lang, const std::string& command) {
        std::vector<std::string> args;
        if (!command.empty()) {
            args.push_back(command);
        }
        args.push_back("--help");
        const Ended help = RunCliIn(lang, args);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.err, "");
        std::string text = help.out;
        const std::string program = LUMETRA_CLI_PATH;
        for (auto at = text.find(program); at != std::string::npos; at = text.find(program, at)) {
            text.replace(at, program.size(), "lumetra-cli");
        }
        return text;
    }

    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
    const TestUser user_;
};

std::string Fixture(const std::string& command) {
    const fs::path file =
        fs::path(LUMETRA_HELP_FIXTURES) / ((command.empty() ? "lumetra-cli" : command) + ".txt");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << file;
    return text.str();
}

TEST_F(CliLanguage, EveryHelpIsEnglishAsBeforeOrWhollyTheReadersLanguage) {
    for (const char* command : Commands) {
        SCOPED_TRACE(std::string("--help of ") + (*command != '\0' ? command : "lumetra-cli"));
        const std::string english = Fixture(command);
        for (const char* lang : {"C", "en_GB.UTF-8"}) {
            EXPECT_EQ(Help(lang, command), english) << lang;
        }
        const std::vector<std::string> englishLines = Lines(english);
        const std::set<std::string> said(englishLines.begin(), englishLines.end());
        for (const char* lang : Languages) {
            SCOPED_TRACE(lang);
            const std::string help = Help(lang, command);
            EXPECT_EQ(OptionNames(help), OptionNames(english)) << help;
            const std::vector<std::string> lines = Lines(help);
            bool statuses = false;  // from the first exit status on, lines break where they fit
            for (const std::string& line : lines) {
                EXPECT_FALSE(said.contains(line) && SaysWords(line))
                    << "English left: " << line << "\n"
                    << help;
                statuses = statuses || line.starts_with("  0  ");
                EXPECT_TRUE(!statuses || Columns(line) <= 79) << "longer than 79: " << line;
            }
            EXPECT_TRUE(statuses) << help;
        }
    }
}

TEST_F(CliLanguage, AWrongCommandLineIsNamedInTheReadersLanguageWithStatus1) {
    // Also what a person typed, as typed but for what a terminal would obey.
    const std::string typed = "Łódź \"copie\" ö\x1b[2J.bin";
    const std::string shown = "Łódź \"copie\" ö\\x1b[2J.bin";
    const struct {
        std::vector<std::string> args;
        // C, fr, de, es
        std::vector<std::string> said;
    } cases[] = {
        {{"flash", "--bogus", "os.bin"},
         {"The following argument was not expected: --bogus",
          "L'argument suivant n'était pas attendu\u00a0: --bogus",
          "Das folgende Argument wurde nicht erwartet: --bogus",
          "No se esperaba el siguiente argumento: --bogus"}},
        {{"flash", "os.bin", "--port"},
         {"--port: 1 required TEXT missing", "--port attend une valeur",
          "--port erwartet einen Wert", "--port necesita un valor"}},
        {{"flsh", "os.bin"},
         {"A subcommand is required", "Une commande est requise", "Ein Befehl ist erforderlich",
          "Se requiere un comando"}},
        {{"ports", "--all"},
         {"The following argument was not expected: --all",
          "L'argument suivant n'était pas attendu\u00a0: --all",
          "Das folgende Argument wurde nicht erwartet: --all",
          "No se esperaba el siguiente argumento: --all"}},
        {{"verify", "--json", "--port", "QZ01"},
         {"IMAGE is required", "IMAGE est requis", "ABBILD ist erforderlich",
          "Se requiere IMAGEN"}},
        {{"flash", "--all", "--json", "--port", "QZ01", "os.bin"},
         {"--port excludes --all", "--port ne peut pas être utilisé avec --all",
          "--port kann nicht zusammen mit --all angegeben werden",
          "--port no puede indicarse junto con --all"}},
        {{"read", "--json", "old.bin", typed},
         {"The following argument was not expected: " + shown,
          "L'argument suivant n'était pas attendu\u00a0: " + shown,
          "Das folgende Argument wurde nicht erwartet: " + shown,
          "No se esperaba el siguiente argumento: " + shown}},
        {{"probe", "--port", "QZ01", "a b.bin", "c.bin"},
         {"The following arguments were not expected: c.bin a b.bin",
          "Les arguments suivants n'étaient pas attendus\u00a0: a b.bin c.bin",
          "Die folgenden Argumente wurden nicht erwartet: a b.bin c.bin",
          "No se esperaban los siguientes argumentos: a b.bin c.bin"}},
        // The validator's own words, after the option's name.
        {{"flash", "--expect-sha256", "abc", "os.bin"},
         {"--expect-sha256: 'abc' is not a SHA-256 (64 hex digits)",
          "--expect-sha256: «\u00a0abc\u00a0» n'est pas un SHA-256 (64 chiffres hexadécimaux)",
          "--expect-sha256: „abc“ ist kein SHA-256 (64 Hexadezimalziffern)",
          "--expect-sha256: «abc» no es un SHA-256 (64 cifras hexadecimales)"}},
    };
    const std::vector<std::string> langs = {"C", Languages[0], Languages[1], Languages[2]};
    const std::vector<std::string> helpLine = {"Run with --help for more information.",
                                               "Lancez avec --help pour en savoir plus.",
                                               "Weitere Informationen erhalten Sie mit --help.",
                                               "Ejecute con --help para obtener más información."};
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < langs.size(); ++i) {
            SCOPED_TRACE(langs[i] + ": " + c.args.front() + " " + c.args.back());
            const Ended said = RunCliIn(langs[i], c.args);
            EXPECT_EQ(said.status, 1);
            EXPECT_EQ(said.err, c.said[i] + "\n" + helpLine[i] + "\n");
            // Not a line for a machine, with --json too: the command never ran.
            EXPECT_EQ(said.out, "");
        }
    }
}

}  // namespace
