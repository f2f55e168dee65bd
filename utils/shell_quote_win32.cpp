#include "utils/shell_quote.h"

namespace lumetra {

std::vector<ShellLine> ShellCommands(const std::vector<std::string>& words) {
    return {{"cmd.exe", JoinedCommand(words, CmdProgram, CmdWord)},
            {"PowerShell", "& " + JoinedCommand(words, PowerShellWord, PowerShellWord)}};
}

std::string ShellCommand(const std::vector<std::string>& words) {
    return JoinedCommand(words, CmdProgram, CmdWord);
}

std::string ShellWord(const std::string& word) {
    return CmdWord(word);
}

}  // namespace lumetra
