#include "utils/system_text_win32.h"

#include "utils/wide_text_win32.h"

namespace lumetra {

// In the system's language, through the wide call: the ANSI one would give its letters in the
// ANSI code page, not in the UTF-8 that everything else is written in.
std::string SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result = "error " + std::to_string(error);
    if (length > 0) {
        result = Utf8(std::wstring_view(text, length)).value_or(result);
    }
    ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

}  // namespace lumetra
