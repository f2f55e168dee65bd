// The system's own words for a Windows error code, without the trailing line break.
#pragma once

#include <windows.h>

#include <string>

namespace lumetra {

std::string SystemErrorText(DWORD error);

}  // namespace lumetra
