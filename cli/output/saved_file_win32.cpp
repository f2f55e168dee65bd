#include <windows.h>

#include <stdexcept>

#include "cli/output/saved_file.h"
#include "utils/system_text_win32.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

namespace {

[[noreturn]] void Fail(const std::string& path, DWORD error) {
    throw std::runtime_error("cannot write " + path + ": " + SystemErrorText(error));
}

}  // namespace

void SaveWhole(const std::string& path, const std::string& bytes, bool replace) {
    const std::wstring target = Utf16(path);
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(attempt) + L".part";
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE &&
            (::GetLastError() != ERROR_FILE_EXISTS || attempt > 100)) {
            Fail(path, ::GetLastError());
        }
    }
    const auto failWith = [&](DWORD error) {
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
        }
        ::DeleteFileW(temporary.c_str());
        Fail(path, error);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                         &written, nullptr)) {
            failWith(::GetLastError());
        }
        done += written;
    }
    if (!::FlushFileBuffers(file)) {
        failWith(::GetLastError());
    }
    ::CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), flags)) {
        failWith(::GetLastError());
    }
}

}  // namespace lumetra
