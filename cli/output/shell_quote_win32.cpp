#include <algorithm>

#include "cli/output/shell_quote.h"

namespace lumetra {

namespace {

// A path of Windows holds no double quote; a word with a space or a character that cmd or
// PowerShell would take is put in double quotes.
std::string Quoted(const std::string& word) {
    const bool plain =
        !word.empty() && word.find_first_of(" \t\"&|<>^%()$;,'`@{}") == std::string::npos;
    return plain ? word : "\"" + word + "\"";
}

}  // namespace

std::string ShellCommand(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + Quoted(word);
    }
    return line;
}

}  // namespace lumetra
