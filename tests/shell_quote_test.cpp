// The lines lumetra-cli prints to be pasted: each shell's rules, word by word, on every system.
// cmd.exe runs them under Wine too (shell_quote_win32_test); PowerShell is not there to run, so
// its lines are held to its rules here: in single quotes nothing is special but a single quote
// (', or one of the typographic four), written twice.
#include <gtest/gtest.h>

#include "utils/shell_quote.h"

using namespace lumetra;

TEST(ShellQuote, EachShellGetsTheWordsAsGiven) {
    struct Case {
        std::string word, posix, cmd, powerShell;
    } cases[] = {
        {"COM3", "COM3", "COM3", "COM3"},
        {"--port", "--port", "--port", "--port"},
        {"C:\\Program Files\\os.bin", "'C:\\Program Files\\os.bin'",
         "^\"C:\\Program Files\\os.bin^\"", "'C:\\Program Files\\os.bin'"},
        // cmd expands %NAME% in quotes and after carets: every % stands before a quote.
        {"a %PATH% b.bin", "'a %PATH% b.bin'", "^\"a ^\"%^\"PATH^\"%^\" b.bin^\"",
         "'a %PATH% b.bin'"},
        {"100%", "100%", "^\"100^\"%^\"^\"", "'100%'"},
        {"%", "%", "%^\"^\"", "'%'"},
        {"%%", "%%", "%^\"^\"%^\"^\"", "'%%'"},
        // A double quote is \" to the program; cmd sees every quote after a caret.
        {"say \"hi\"", "'say \"hi\"'", "^\"say \\^\"hi\\^\"^\"", "'say \"hi\"'"},
        // Backslashes before a quote are doubled, and only there.
        {"C:\\my dir\\", "'C:\\my dir\\'", "^\"C:\\my dir\\\\^\"", "'C:\\my dir\\'"},
        {"a\\\"b", "'a\\\"b'", "^\"a\\\\\\^\"b^\"", "'a\\\"b'"},
        {"$HOME `x` #1", "'$HOME `x` #1'", "^\"$HOME `x` #1^\"", "'$HOME `x` #1'"},
        {"it's", "'it'\\''s'", "^\"it's^\"", "'it''s'"},
        {"\xE2\x80\x98q\xE2\x80\x99", "'\xE2\x80\x98q\xE2\x80\x99'",
         "^\"\xE2\x80\x98q\xE2\x80\x99^\"", "'\xE2\x80\x98\xE2\x80\x98q\xE2\x80\x99\xE2\x80\x99'"},
        {"&|<>^();,=", "'&|<>^();,='", "^\"^&^|^<^>^^^(^);,=^\"", "'&|<>^();,='"},
        {"", "''", "^\"^\"", "''"},
        // "--" may end PowerShell's own parameters; a dashed word is cut at a dot.
        {"--", "--", "--", "'--'"},
        {"-my.bin", "-my.bin", "-my.bin", "'-my.bin'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(PosixShellWord(c.word), c.posix);
        EXPECT_EQ(CmdWord(c.word), c.cmd);
        EXPECT_EQ(PowerShellWord(c.word), c.powerShell);
    }
}

// cmd finds the program by quotes of its own; a path holds no quote of its own.
TEST(ShellQuote, CmdFindsTheProgramInRealQuotes) {
    EXPECT_EQ(CmdProgram("lumetra-cli"), "lumetra-cli");
    EXPECT_EQ(CmdProgram("C:\\Program Files\\Lumetra\\lumetra-cli.exe"),
              "\"C:\\Program Files\\Lumetra\\lumetra-cli.exe\"");
    EXPECT_EQ(CmdProgram("C:\\100%\\a&b\\lumetra-cli.exe"),
              "\"C:\\100\"%\"\\a&b\\lumetra-cli.exe\"");
}
