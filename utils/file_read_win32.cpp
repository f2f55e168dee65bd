#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "utils/system_text_win32.h"
#include "utils/utils.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

namespace {

std::string FullPath(const std::string& path) {
    const std::wstring name = Utf16(path);
    const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 ||
        ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr) != length - 1) {
        return path;
    }
    full.resize(length - 1);
    return Utf8(full).value_or(path);
}

[[noreturn]] void Fail(const char* what, const std::string& path) {
    const DWORD error = ::GetLastError();
    throw std::runtime_error(std::string(what) + " \"" + FullPath(path) + "\". " +
                             SystemErrorText(static_cast<DWORD>(error)));
}

struct File {
    HANDLE handle;
    ~File() { ::CloseHandle(handle); }
};

}  // namespace

std::string ReadFileUpTo(const std::string& path, std::size_t limit) {
    // Sharing nothing: while we read, nobody writes the image under us.
    const HANDLE handle = ::CreateFileW(Utf16(path).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Fail("Cannot open file", path);
    }
    File file{handle};
    LARGE_INTEGER fileSize;
    if (!::GetFileSizeEx(handle, &fileSize)) {
        Fail("Cannot read file", path);
    }
    const auto wanted =
        std::min(static_cast<ULONGLONG>(fileSize.QuadPart), static_cast<ULONGLONG>(limit));
    // The size is a 32-bit count: a larger file would be read in part, as if it were smaller.
    if (wanted > MAXDWORD) {
        throw std::runtime_error("Cannot read file \"" + FullPath(path) +
                                 "\". It is larger than 4 GB: no image is that large.");
    }
    const auto size = static_cast<DWORD>(wanted);
    std::string result(size, '\0');
    DWORD done = 0;
    // One read may deliver less than asked: go on until the size wanted is reached or it ends.
    while (done < size) {
        DWORD got = 0;
        if (!::ReadFile(handle, result.data() + done, size - done, &got, nullptr)) {
            Fail("Cannot read file", path);
        }
        if (got == 0)
            break;
        done += got;
    }
    result.resize(done);
    return result;
}

std::string ReadFileToString(const std::string& path) {
    return ReadFileUpTo(path, std::string::npos);
}

}  // namespace lumetra
