// A command line a person can paste back into their shell as it is printed: every word reaches
// the program as it was given, whatever came from a device or a person (spaces, quotes, $, %).
#pragma once

#include <string>
#include <vector>

namespace lumetra {

// One way to type a command: the shell it is for and the line to paste.
struct ShellLine {
    std::string Shell;  // "cmd.exe", "PowerShell"; empty where the system has one kind (sh)
    std::string Line;
};

// `words` (the program first) as a line for each shell people type into on this system: a
// POSIX shell on Linux; cmd.exe and PowerShell on Windows.
std::vector<ShellLine> ShellCommands(const std::vector<std::string>& words);

// `words` as one line for the first of those shells: the command a hint names in its sentence.
std::string ShellCommand(const std::vector<std::string>& words);

// One word for the first of those shells, quoted only where that shell would take it otherwise.
std::string ShellWord(const std::string& word);

// The rules of each shell, on every system, so that each is tested everywhere.
//
// sh: single quotes, in which nothing is special but the quote itself: 'it'\''s'.
std::string PosixShellWord(const std::string& word);
// cmd.exe, then the program's own reading of its command line (the C runtime's rules). cmd
// expands %NAME% even inside double quotes and caret escapes, so every % stands outside the
// quotes and right before one ("a "%"PATH"%" b"): a name with a quote in it is no variable, and
// cmd leaves it as typed. The program's word: in those quotes, cmd finds the program by them.
std::string CmdProgram(const std::string& word);
// An argument's word: the same, with every quote and every character cmd would take (& | < > (
// ) ^) after a caret, so that cmd never reads a quote as its own and passes the line as it is.
std::string CmdWord(const std::string& word);
// PowerShell: single quotes, in which nothing is special but the single quotes (PowerShell takes
// the typographic ones for quotes too), each doubled. A quoted program needs the call operator:
// the line begins with "& ". PowerShell 7.3 and later pass each word to the program as it is;
// Windows PowerShell 5.1 does too for words without a double quote.
std::string PowerShellWord(const std::string& word);

using Quote = std::string (*)(const std::string&);

// `words` joined by spaces: the program's through `program`, the others' through `argument`.
std::string JoinedCommand(const std::vector<std::string>& words, Quote program, Quote argument);

}  // namespace lumetra
