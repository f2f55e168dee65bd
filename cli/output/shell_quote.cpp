/*
 * Joins the words with single spaces after the platform's ShellWord has quoted each where needed.
 */
#include "cli/output/shell_quote.h"

namespace lumetra {

std::string ShellCommand(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + ShellWord(word);
    }
    return line;
}

}  // namespace lumetra
