// What the link classes need from the operating system, one implementation per platform.
#pragma once

#include <cstdint>

#include "link/io_object.h"

namespace lumetra::platform {

// Hands up to `count` bytes to the port or pipe; returns how many it took, or -1 on failure
// (including a peer that takes nothing for five seconds).
std::int32_t WriteSome(std::int32_t handle, const std::uint8_t* bytes, std::int32_t count);
void CloseHandle(std::int32_t handle);

void SetLastOpenError(int error);  // with no holders
void SetLastOpenFailure(OpenFailure failure);
void Trace(TraceDirection direction, const std::uint8_t* bytes, std::int32_t count);

}  // namespace lumetra::platform
