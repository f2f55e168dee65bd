// The exit statuses as the Windows build lists them: the interrupts Windows has (Ctrl-C,
// Ctrl-Break, the console window closed), never a signal, and every other line the table's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnosis/exit_status.h"
#include "utils/translate.h"

namespace lumetra {
namespace {

TEST(ExitStatusWords, EachListSaysWindowsInterruptsAndKeepsTheTablesOtherLines) {
    const struct {
        const char* command;  // "": lumetra-cli's own list, every row
        std::vector<int> statuses;
    } cases[] = {
        {"", {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 70, 130}},
        {"flash", {0, 1, 2, 2, 3, 4, 5, 6, 7, 70, 130}},
        {"watch", {0, 1, 2, 7, 70, 130}},
        {"probe", {0, 1, 3, 4, 7, 70, 130}},
        {"read", {0, 1, 2, 3, 4, 70, 130}},
        {"verify", {0, 1, 2, 3, 4, 7, 8, 70, 130}},
        {"doctor", {0, 1}},
        {"ports", {0, 1, 70}},
    };
#define LUMETRA_TABLE_ROW(name, status, text) ExitStatusLine{name, text},
    const std::vector<ExitStatusLine> table = {LUMETRA_EXIT_STATUSES(LUMETRA_TABLE_ROW)};
#undef LUMETRA_TABLE_ROW
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<ExitStatusLine> lines = ExitStatusLines(CommandOf(c.command));
        std::vector<int> statuses;
        for (const ExitStatusLine& line : lines) {
            statuses.push_back(line.Status);
            for (const char* posix : {"SIGTERM", "SIGHUP", "143", "signal"}) {
                EXPECT_EQ(line.Text.find(posix), std::string::npos) << line.Text;
            }
            if (line.Status == Interrupted) {
                for (const char* windows : {"Ctrl-C", "Ctrl-Break", "129", "console window"}) {
                    EXPECT_NE(line.Text.find(windows), std::string::npos) << line.Text;
                }
            }
        }
        EXPECT_EQ(statuses, c.statuses);
        const std::string help = ExitStatusHelp(CommandOf(c.command));
        EXPECT_EQ(help.find("SIG"), std::string::npos) << help;
    }
    // The rows that say no interrupt are the table's, word for word.
    const std::vector<ExitStatusLine> rows = ExitStatusLines(0);
    ASSERT_EQ(rows.size(), table.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Status, table[i].Status);
        if (rows[i].Status != Interrupted) {
            EXPECT_EQ(rows[i].Text, table[i].Text);
        } else {
            EXPECT_NE(rows[i].Text, table[i].Text);
        }
    }
}

// In each language the lists say Windows' interrupts in its words, each line within a console's
// 79 columns.
TEST(ExitStatusWords, EachLanguageSaysWindowsInterruptsInItsWordsWithinTheConsole) {
    const struct {
        const char* language;
        const char* interrupt;  // the row's first words
    } cases[] = {
        {"fr", "interrompu par Ctrl-C ou Ctrl-Pause"},
        {"de", "durch Strg-C oder Strg-Pause unterbrochen"},
        {"es", "interrumpido con Ctrl-C o Ctrl-Pausa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const SpeakingIn language(Language::Best({c.language}));
        for (const char* command : {"", "flash", "watch", "probe", "read", "verify"}) {
            SCOPED_TRACE(command);
            const std::string help = ExitStatusHelp(CommandOf(command));
            for (const char* english : {"Ctrl-Break", "console window", "interrupted", "SIG"}) {
                EXPECT_EQ(help.find(english), std::string::npos) << english << " in " << help;
            }
            EXPECT_NE(help.find("\n130  "), std::string::npos) << help;
            if (*command == '\0' || std::string(command) == "flash") {
                EXPECT_NE(help.find("\n130  " + std::string(c.interrupt)), std::string::npos)
                    << help;
            }
            std::size_t start = 0;
            for (auto end = help.find('\n'); start < help.size(); end = help.find('\n', start)) {
                const std::string line = help.substr(start, end - start);
                std::size_t columns = 0;
                for (const char b : line) {
                    columns += (static_cast<unsigned char>(b) & 0xC0) != 0x80 ? 1 : 0;
                }
                EXPECT_LE(columns, 79u) << line;
                start = end == std::string::npos ? help.size() : end + 1;
            }
        }
    }
}

}  // namespace
}  // namespace lumetra
