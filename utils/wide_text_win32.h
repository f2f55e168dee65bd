// Text between the program, which holds every text and name in UTF-8, and Windows, whose wide
// calls take UTF-16. The narrow ("A") calls would pass a name through the ANSI code page, which
// turns what it lacks into look-alikes (Ł into L) or question marks: another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// A byte that is not part of UTF-8 becomes U+FFFD, as a text is shown, never a letter of a code
// page: a name never is (every name came from Windows in UTF-16), a message might hold one that
// came from elsewhere, and is still shown.
std::wstring Utf16(std::string_view utf8);

// Nothing for UTF-16 that no UTF-8 can hold: a surrogate without its pair, which a Windows file
// name may hold.
std::optional<std::string> Utf8(std::wstring_view utf16);

}  // namespace lumetra
