// The words of the help that differ between the systems: how a person there names a serial
// port, and how their shell writes a variable.
#pragma once

#include <string>

namespace lumetra {

// Serial ports as they are named here, for the help's examples.
const char* PortExamples();
// `name` as the shells here write it (a variable that sets a default).
std::string Variable(const std::string& name);

}  // namespace lumetra
