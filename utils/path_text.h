// A path named by UTF-8 text, and the text of a path. std::filesystem reads a std::string in
// the system's narrow encoding, which on Windows is a code page, not UTF-8: every path the
// program makes from a name goes through here.
#pragma once

#include <filesystem>
#include <string>

namespace lumetra {

std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace lumetra
