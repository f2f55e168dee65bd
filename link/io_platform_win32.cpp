#include "link/io_platform.h"
#include "link/win32_handle.h"

#include <timeapi.h>

namespace lumetra {

std::int64_t PerfFrequency = 0;

void InitPerfFrequency() {
    // The handshake's 1 ms pause and the pipe read's pause between peeks need a 1 ms timer.
    ::timeBeginPeriod(1);
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    PerfFrequency = frequency.QuadPart;
}

std::int64_t QueryPerfCounter() {
    if (PerfFrequency == 0) InitPerfFrequency();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

namespace platform {

std::int32_t WriteSome(std::int32_t handle, const std::uint8_t* bytes, std::int32_t count) {
    DWORD written = 0;
    if (!::WriteFile(ToWin32(handle), bytes, static_cast<DWORD>(count), &written, nullptr)) {
        return -1;
    }
    return static_cast<std::int32_t>(written);
}

void CloseHandle(std::int32_t handle) { ::CloseHandle(ToWin32(handle)); }

}  // namespace platform
}  // namespace lumetra
