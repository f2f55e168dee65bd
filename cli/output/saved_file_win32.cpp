#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "cli/output/saved_file.h"
#include "diagnosis/diagnosis.h"
#include "utils/system_text_win32.h"
#include "utils/translate.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

namespace {

[[noreturn]] void Fail(const std::string& path, DWORD error) {
    throw SavedFileError(SaidInBoth([&] {
        return Tr("cannot write {path}: {reason}",
                  {{"path", path}, {"reason", SystemErrorText(error)}});
    }));
}

HANDLE Win32(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

void SavedFile::Make(std::size_t size) {
    static std::atomic<unsigned> made = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary_ = path_ + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(made++) + ".part";
        file = ::CreateFileW(Utf16(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE &&
            (::GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
            const DWORD error = ::GetLastError();
            temporary_.clear();
            Fail(path_, error);
        }
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    List(temporary_);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
        const DWORD error = ::GetLastError();
        Discard();
        throw SavedFileError(SaidInBoth([&] {
            return Tr(
                "cannot write {path}: no room for {bytes} bytes ({reason})",
                {{"path", path_}, {"bytes", Number(size)}, {"reason", SystemErrorText(error)}});
        }));
    }
}

void SavedFile::Keep(const std::string& bytes) {
    const auto failWith = [&](DWORD error) {
        Discard();
        Fail(path_, error);
    };
    const HANDLE file = Win32(handle_);
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        failWith(::GetLastError());
    }
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                         &written, nullptr)) {
            failWith(::GetLastError());
        }
        done += written;
    }
    if (!::SetEndOfFile(file) || !::FlushFileBuffers(file)) {
        failWith(::GetLastError());
    }
    handle_ = -1;
    if (!::CloseHandle(file)) {
        failWith(::GetLastError());
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace_ ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(Utf16(temporary_).c_str(), Utf16(path_).c_str(), flags)) {
        failWith(::GetLastError());
    }
    Unlist(temporary_);
    temporary_.clear();
}

void SavedFile::Discard() {
    if (handle_ != -1) {
        ::CloseHandle(Win32(handle_));
        handle_ = -1;
    }
    if (!temporary_.empty()) {
        Unlist(temporary_);
        ::DeleteFileW(Utf16(temporary_).c_str());
        temporary_.clear();
    }
}

void SavedFile::Remove(const std::string& temporary) {
    ::DeleteFileW(Utf16(temporary).c_str());
}

}  // namespace lumetra
