// Why a port could not be opened, said so that the user knows what to do next.
#pragma once

#include <string>

namespace lumetra {

std::string PortOpenHint(const std::string& port, int error);

}  // namespace lumetra
