#include "utils/shell_quote.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace lumetra {

namespace {

// A word of letters, digits and `safe` alone means the same to the shell as to the program.
bool Plain(const std::string& word, std::string_view safe) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [&](unsigned char c) {
        return (c < 0x80 && std::isalnum(c) != 0) || safe.find(static_cast<char>(c)) != safe.npos;
    });
}

// The single quotes PowerShell knows, in UTF-8: ' and U+2018 to U+201B.
std::size_t PowerShellQuoteAt(const std::string& text, std::size_t at) {
    if (text[at] == '\'') {
        return 1;
    }
    if (text.compare(at, 2, "\xE2\x80") == 0 && at + 2 < text.size()) {
        const auto third = static_cast<unsigned char>(text[at + 2]);
        return third >= 0x98 && third <= 0x9B ? 3 : 0;
    }
    return 0;
}

}  // namespace

std::string PosixShellWord(const std::string& word) {
    if (Plain(word, "_@%+=:,./-")) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string CmdProgram(const std::string& word) {
    if (Plain(word, "_+:./\\-")) {
        return word;
    }
    std::string quoted;
    bool inRun = false;
    std::size_t backslashes = 0;  // the run's last ones: doubled before a quote
    for (std::size_t at = 0; at < word.size(); ++at) {
        const char c = word[at];
        if (c == '%') {
            if (inRun) {
                quoted += std::string(backslashes, '\\') + "\"";
                inRun = false;
            }
            quoted += '%';
            if (at + 1 == word.size() || word[at + 1] == '%') {
                quoted += "\"\"";
            }
            continue;
        }
        if (!inRun) {
            quoted += '"';
            inRun = true;
            backslashes = 0;
        }
        if (c == '"') {
            quoted += std::string(backslashes + 1, '\\') + "\"";
            backslashes = 0;
            continue;
        }
        quoted += c;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    if (inRun) {
        quoted += std::string(backslashes, '\\') + "\"";
    }
    return quoted.empty() ? "\"\"" : quoted;
}

std::string CmdWord(const std::string& word) {
    if (Plain(word, "_+:./\\-")) {
        return word;
    }
    std::string escaped;
    for (const char c : CmdProgram(word)) {
        if (std::string_view("^&|<>()\"").find(c) != std::string_view::npos) {
            escaped += '^';
        }
        escaped += c;
    }
    return escaped;
}

std::string PowerShellWord(const std::string& word) {
    // "--" alone may be taken for the end of PowerShell's own parameters, and a word that begins
    // with a dash is cut at a dot or a colon.
    const bool option = word.starts_with("-");
    if (Plain(word, option ? "-" : "_+:./\\-") && word != "--") {
        return word;
    }
    std::string quoted = "'";
    for (std::size_t at = 0; at < word.size();) {
        const std::size_t quote = PowerShellQuoteAt(word, at);
        const std::size_t length = quote == 0 ? 1 : quote;
        quoted += word.substr(at, length);
        if (quote != 0) {
            quoted += word.substr(at, length);
        }
        at += length;
    }
    return quoted + "'";
}

std::string JoinedCommand(const std::vector<std::string>& words, Quote program, Quote argument) {
    std::string line;
    for (const std::string& word : words) {
        line += line.empty() ? program(word) : " " + argument(word);
    }
    return line;
}

}  // namespace lumetra
