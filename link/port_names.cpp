/*
 * Classifies link names by their text alone, without opening or looking up anything.
 */
#include "link/pipe_link.h"

namespace lumetra {

bool IsEmulatorPipeName(const std::string& name) {
    if (name.size() < 3 || !SameTextIgnoringCase(name.substr(0, 2), "QZ")) {
        return false;
    }
    // Only two characters after the prefix are parsed, so "QZ12abc" is judged by "12".
    return TextToInt32(name.substr(2, 2)).has_value();
}

bool IsPlainPipeName(const std::string& name) {
    return name.find_first_of("\\/") == std::string::npos && name != "." && name != "..";
}

bool IsSerialPortName(const std::string& name) {
    return UpperCase(name).find("COM") != std::string::npos || name.rfind("tty", 0) == 0 ||
           name.rfind('/', 0) == 0;
}

}  // namespace lumetra
