// A link keeps its Windows handle in the 32-bit Handle field: kernel handles carry only 32
// significant bits, and INVALID_HANDLE_VALUE becomes -1.
#pragma once

#include <windows.h>

#include <cstdint>

namespace lumetra {

inline HANDLE ToWin32(std::int32_t handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}
inline std::int32_t FromWin32(HANDLE handle) {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace lumetra
