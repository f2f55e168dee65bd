// The system's own words for an errno value, safe on any thread (strerror may share one buffer
// between threads).
#pragma once

#include <string>

namespace lumetra {

std::string ErrnoText(int error);

}  // namespace lumetra
