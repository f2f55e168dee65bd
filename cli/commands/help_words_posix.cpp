#include "cli/commands/help_words.h"

namespace lumetra {

const char* PortExamples() {
    return "ttyUSB0, /dev/ttyUSB0";
}

std::string Variable(const std::string& name) {
    return "$" + name;
}

}  // namespace lumetra
