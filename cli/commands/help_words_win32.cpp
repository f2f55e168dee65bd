#include "cli/commands/help_words.h"

namespace lumetra {

// The port's name as Device Manager shows it under "Ports (COM & LPT)".
const char* PortExamples() {
    return "COM3";
}

// cmd.exe's, then PowerShell's.
std::string Variable(const std::string& name) {
    return "%" + name + "% ($env:" + name + ")";
}

}  // namespace lumetra
