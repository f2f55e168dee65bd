#include "link/io_platform.h"
#include "link/pipe_link.h"
#include "link/win32_handle.h"

namespace lumetra {

namespace {
// Named pipes offer no wait for "bytes available" on a synchronous handle: between two
// peeks the read sleeps a millisecond rather than keep a processor busy.
constexpr std::chrono::milliseconds PeekPause{1};
}  // namespace

TPipeIO::~TPipeIO() {
    Close();
}

bool TPipeIO::Open(const std::string& name) {
    Close();
    if (name.empty()) {
        platform::SetLastOpenError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!IsPlainPipeName(name)) {
        platform::SetLastOpenError(ERROR_INVALID_NAME);
        return false;
    }
    const std::string path = "\\\\.\\pipe\\" + name;
    const HANDLE pipe = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        platform::SetLastOpenError(static_cast<int>(::GetLastError()));
        Handle = 0;
        return false;
    }
    Handle = FromWin32(pipe);
    platform::SetLastOpenError(0);
    return true;
}

std::int32_t TPipeIO::Read(void* buffer, std::int32_t count, Timeout timeout) {
    if (!IsOpen() || count <= 0) {
        return 0;
    }
    auto* position = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    ReadDeadline deadline(timeout);
    for (;;) {
        const HANDLE pipe = ToWin32(Handle);
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE) {
                ReleaseHandle();
                return done;
            }
            // Any other failure of the peek is bounded by the deadline like silence.
            available = 0;
        }
        const DWORD wanted = static_cast<DWORD>(count - done);
        const DWORD n = available < wanted ? available : wanted;
        if (n != 0) {
            DWORD got = 0;
            if (!::ReadFile(pipe, position + done, n, &got, nullptr)) {
                ReleaseHandle();
                return done;
            }
            platform::Trace(TraceDirection::Received, position + done,
                            static_cast<std::int32_t>(got));
            done += static_cast<std::int32_t>(got);
            if (done == count) {
                return done;
            }
        }
        if (!deadline.IsSet()) {
            deadline.Set();
        }
        if (deadline.Passed()) {
            return done;
        }
        if (n == 0) {
            ::Sleep(static_cast<DWORD>(PeekPause.count()));
        }
    }
}

}  // namespace lumetra
