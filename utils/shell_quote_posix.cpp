#include "utils/shell_quote.h"

namespace lumetra {

std::vector<ShellLine> ShellCommands(const std::vector<std::string>& words) {
    return {{"", JoinedCommand(words, PosixShellWord, PosixShellWord)}};
}

std::string ShellCommand(const std::vector<std::string>& words) {
    return JoinedCommand(words, PosixShellWord, PosixShellWord);
}

std::string ShellWord(const std::string& word) {
    return PosixShellWord(word);
}

}  // namespace lumetra
