#include "link/io_platform.h"
#include "link/pipe_link.h"
#include "link/read_loop.h"
#include "link/win32_handle.h"

namespace lumetra {

namespace {

// A pipe's platform read: a peek for what is waiting, then a read of no more than that, so it
// never blocks. Named pipes offer no wait for "bytes available" on a synchronous handle:
// between two passes that brought nothing the read sleeps PeekPause rather than keep a
// processor busy.
class PipeReader final : public PlatformReader {
  public:
    explicit PipeReader(HANDLE pipe) : pipe_(pipe) {}

    PlatformRead ReadSome(std::uint8_t* into, std::int32_t count) override {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE) {
                return {.failed = true};  // the emulator closed its end
            }
            // Any other failure of the peek is bounded by the deadline like silence.
            return {};
        }
        const DWORD wanted = static_cast<DWORD>(count);
        const DWORD n = available < wanted ? available : wanted;
        if (n == 0) {
            return {};
        }
        DWORD got = 0;
        if (!::ReadFile(pipe_, into, n, &got, nullptr)) {
            return {.failed = true};
        }
        return {.got = static_cast<std::int32_t>(got)};
    }

    void WaitForBytes(const ReadDeadline&, std::int32_t got) override {
        if (got == 0) {
            ::Sleep(static_cast<DWORD>(PeekPause.count()));
        }
    }

  private:
    static constexpr std::chrono::milliseconds PeekPause{1};
    HANDLE pipe_;
};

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
    PipeReader reader(ToWin32(Handle));
    return TimedRead(buffer, count, timeout, PipeReadRules, reader);
}

}  // namespace lumetra
