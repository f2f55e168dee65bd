#include "cli/output/shell_quote.h"

namespace lumetra {

// A path of Windows holds no double quote; a word with a space or a character that cmd or
// PowerShell would take is put in double quotes.
std::string ShellWord(const std::string& word) {
    const bool plain =
        !word.empty() && word.find_first_of(" \t\"&|<>^%()$;,'`@{}") == std::string::npos;
    return plain ? word : "\"" + word + "\"";
}

}  // namespace lumetra
