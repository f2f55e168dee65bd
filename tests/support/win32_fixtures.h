// Real Windows objects on the far end of the code under test: a named-pipe server, temporary
// files, raw registry values. Also whether we run under Wine, which lacks a few Windows traits.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "utils/wide_text_win32.h"

namespace lumetra::test {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wine's ntdll exports its version; Windows' does not.
inline bool RunningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Processor time this thread has used, in seconds: a waiting read must not spin.
inline double ThreadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

// A name no other test process uses at the same time: tests run in parallel under one server.
inline std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

inline std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

// The emulator's end of a pipe: one listening instance of \\.\pipe\<name>, byte mode.
class PipeServer {
  public:
    explicit PipeServer(const std::string& name, DWORD bufferSize = 64 * 1024) {
        handle_ = ::CreateNamedPipeA(("\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, bufferSize,
                                     bufferSize, 0, nullptr);
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    ~PipeServer() {
        if (later_.joinable())
            later_.join();
        HangUp();
    }

    bool Listening() const { return handle_ != INVALID_HANDLE_VALUE; }

    // A client that opened the pipe is connected already; this only confirms it.
    bool Connected() {
        return ::ConnectNamedPipe(handle_, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    }

    void Send(const std::string& bytes) {
        DWORD written = 0;
        ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

    // What the client wrote, until `count` bytes or `seconds` have passed.
    std::string Receive(std::size_t count, double seconds = 2.0) {
        std::string got;
        const auto start = std::chrono::steady_clock::now();
        while (got.size() < count && SecondsSince(start) < seconds) {
            DWORD available = 0;
            if (!::PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr))
                break;
            if (available == 0) {
                ::Sleep(1);
                continue;
            }
            std::string chunk(available, '\0');
            DWORD n = 0;
            if (!::ReadFile(handle_, chunk.data(), available, &n, nullptr))
                break;
            got.append(chunk.data(), n);
        }
        return got;
    }

    // True once the client has let go of its end.
    bool ClientGone() {
        DWORD available = 0;
        return !::PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr) &&
               ::GetLastError() == ERROR_BROKEN_PIPE;
    }

    // The emulator goes away: the client's next peek reports a broken pipe.
    void HangUp() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    // Runs `action` on the server's own thread after `ms`, while the test reads.
    void After(DWORD ms, std::function<void(PipeServer&)> action) {
        later_ = std::thread([this, ms, action = std::move(action)] {
            ::Sleep(ms);
            action(*this);
        });
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::thread later_;
};

// A folder of its own under the temporary folder, removed with what it holds.
class TempFolder {
  public:
    TempFolder() {
        char base[MAX_PATH];
        ::GetTempPathA(MAX_PATH, base);
        path_ = std::string(base) + UniqueName("lumetra-test-");
        ::CreateDirectoryA(path_.c_str(), nullptr);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        for (const auto& file : files_)
            ::DeleteFileA(file.c_str());
        ::RemoveDirectoryA(path_.c_str());
    }

    const std::string& Path() const { return path_; }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string file = path_ + "\\" + name;
        const HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(handle);
        files_.push_back(file);
        return file;
    }

    static std::string Contents(const std::string& file) {
        const HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string bytes(::GetFileSize(handle, nullptr), '\0');
        DWORD got = 0;
        ::ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        ::CloseHandle(handle);
        return bytes;
    }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

// Files made and listed through the wide calls alone, under a temporary folder whose own name
// holds such letters too.
class WideFolder {
  public:
    WideFolder() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        path_ = *Utf8(base) + UniqueName("lumetra Łódź & 100% ");
        ::CreateDirectoryW(Utf16(path_).c_str(), nullptr);
    }
    WideFolder(const WideFolder&) = delete;
    WideFolder& operator=(const WideFolder&) = delete;
    ~WideFolder() {
        for (const std::string& name : Names()) {
            ::DeleteFileW(Utf16(path_ + "\\" + name).c_str());
        }
        ::RemoveDirectoryW(Utf16(path_).c_str());
    }

    const std::string& Path() const { return path_; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string file = path_ + "\\" + name;
        const HANDLE handle = ::CreateFileW(Utf16(file).c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(handle);
        return file;
    }

    // The names the folder holds, as the system spells them, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW(Utf16(path_ + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return names;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(Utf8(name).value_or("(not Unicode)"));
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string path_;
};

// One registry value as stored: its type and its bytes.
struct RawValue {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;

    static RawValue Text(std::string name, const std::string& text, DWORD type = REG_SZ) {
        return {std::move(name), type, text + '\0'};
    }
    static RawValue Dword(std::string name, DWORD number) {
        return {std::move(name), REG_DWORD,
                std::string(reinterpret_cast<const char*>(&number), sizeof number)};
    }
    bool operator==(const RawValue&) const = default;
};

inline bool SetRaw(HKEY key, const RawValue& value) {
    return ::RegSetValueExA(key, value.name.c_str(), 0, value.type,
                            reinterpret_cast<const BYTE*>(value.data.data()),
                            static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

// The value's bytes exactly as stored, or a value of type REG_NONE when it is missing.
inline RawValue GetRaw(HKEY root, const std::string& key, const std::string& name) {
    RawValue value{name, REG_NONE, {}};
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    if (::RegQueryValueExA(opened, name.c_str(), nullptr, &value.type, nullptr, &size) ==
        ERROR_SUCCESS) {
        value.data.assign(size, '\0');
        ::RegQueryValueExA(opened, name.c_str(), nullptr, &value.type,
                           reinterpret_cast<BYTE*>(value.data.data()), &size);
        value.data.resize(size);
    } else {
        value.type = REG_NONE;
    }
    ::RegCloseKey(opened);
    return value;
}

inline bool KeyExists(HKEY root, const std::string& key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(opened);
    return true;
}

}  // namespace lumetra::test
