#include "link/io_platform.h"
#include "link/win32_handle.h"

#include <timeapi.h>

namespace lumetra {

namespace {

std::int64_t CounterFrequency() {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// A synchronous pipe write returns once the pipe has taken every byte of it, so each call gets
// at most this much: the stall limit then bounds a lack of progress, not a long write.
constexpr std::int32_t PipeWriteChunk = 4096;

VOID CALLBACK CancelStalledWrite(PVOID thread, BOOLEAN) {
    ::CancelSynchronousIo(static_cast<HANDLE>(thread));
}

// A pipe write that the emulator does not take within WriteStall is cancelled from the
// system's timer thread; the handle stays synchronous, as the link opened it.
bool WritePipe(HANDLE pipe, const std::uint8_t* bytes, DWORD count, DWORD& written) {
    const HANDLE self = ::OpenThread(THREAD_TERMINATE, FALSE, ::GetCurrentThreadId());
    HANDLE timer = nullptr;
    const auto stall = static_cast<DWORD>(std::chrono::milliseconds(WriteStall).count());
    if (self == nullptr || !::CreateTimerQueueTimer(&timer, nullptr, CancelStalledWrite, self,
                                                    stall, 0, WT_EXECUTEINTIMERTHREAD)) {
        timer = nullptr;
    }
    const BOOL ok = ::WriteFile(pipe, bytes, count, &written, nullptr);
    if (timer != nullptr) {
        // Waits for a callback that is running, so that it cannot cancel a later call.
        ::DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    }
    if (self != nullptr) {
        ::CloseHandle(self);
    }
    return ok != FALSE;
}

}  // namespace

// Read before main, so that no deadline is ever formed with a rate of 0.
std::int64_t PerfFrequency = CounterFrequency();

void InitPerfFrequency() {
    // The pipe read's pause between peeks and the handshake's 1 ms pause need a 1 ms timer.
    ::timeBeginPeriod(1);
    PerfFrequency = CounterFrequency();
}

std::int64_t QueryPerfCounter() {
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

namespace platform {

std::int32_t WriteSome(std::int32_t handle, const std::uint8_t* bytes, std::int32_t count) {
    const HANDLE file = ToWin32(handle);
    DWORD written = 0;
    bool ok = false;
    if (::GetFileType(file) == FILE_TYPE_PIPE) {
        const std::int32_t chunk = count < PipeWriteChunk ? count : PipeWriteChunk;
        ok = WritePipe(file, bytes, static_cast<DWORD>(chunk), written);
    } else {
        // A serial port's write returns after WriteStall (its COMMTIMEOUTS) with what it took:
        // nothing taken in that time is a stalled line, and the write fails.
        ok = ::WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) != FALSE &&
             written > 0;
    }
    return ok ? static_cast<std::int32_t>(written) : -1;
}

void CloseHandle(std::int32_t handle) {
    ::CloseHandle(ToWin32(handle));
}

}  // namespace platform
}  // namespace lumetra
