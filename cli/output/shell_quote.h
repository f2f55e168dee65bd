// A command line a person can paste back into their shell as it is printed.
#pragma once

#include <string>
#include <vector>

namespace lumetra {

// Each word quoted only where the shell would take it otherwise (spaces, quotes, $, *, ...);
// words joined by spaces. POSIX shells on Linux; cmd and PowerShell on Windows.
std::string ShellCommand(const std::vector<std::string>& words);

// One word, quoted only where the shell would take it otherwise.
std::string ShellWord(const std::string& word);

}  // namespace lumetra
