#include <algorithm>
#include <cctype>
#include <string_view>

#include "cli/output/shell_quote.h"

namespace lumetra {

namespace {

bool Plain(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 ||
               std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

}  // namespace

// In single quotes nothing is special but the quote itself, which ends them: 'it'\''s'.
std::string ShellWord(const std::string& word) {
    if (Plain(word)) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace lumetra
