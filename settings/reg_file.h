// The settings file in the form of a registry export, so that a person can read and edit it:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Orlenda\Lumetra\window]
//   "top"=dword:00000078
//   "com"="QZ01"
//
// A text is quoted with the escapes \\, \", \r, \n and \xHH (the other control bytes);
// bytes from 0x80 up stand as they are. A number is dword: and eight hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra {

struct RegValue {
    enum class Kind { Dword, Text, Unreadable };

    std::string name;
    Kind kind = Kind::Text;
    std::uint32_t number = 0;  // Dword
    std::string data;          // Text: its bytes; Unreadable: why it cannot be read
};

struct RegKey {
    std::string path;  // as between the brackets
    std::vector<RegValue> values;

    // Names are compared with letter case ignored, as the registry does.
    RegValue* Find(const std::string& name);
    // Replaces the value of that name, keeping its place and spelling, or appends it.
    void Set(RegValue value);
};

struct RegFile {
    std::vector<RegKey> keys;
    // Lines of the text it was read from that could not be read: garbage, a key line without its
    // bracket and the values under it, values outside any key or whose data cannot be read.
    // Writing the file again loses them. Blank lines, the header and ";" comments are read.
    std::size_t unreadableLines = 0;

    RegKey* Find(const std::string& path);
    RegKey& FindOrAdd(const std::string& path);
};

// Never fails. A value line whose name can be read but whose data cannot becomes an
// Unreadable value; lines that belong to no readable key, and any other line, are skipped.
// Both count as unreadable lines.
RegFile ParseRegFile(const std::string& text);

// The whole file, header first; Unreadable values are left out.
std::string FormatRegFile(const RegFile& file);

}  // namespace lumetra
