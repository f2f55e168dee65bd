// What several parts share: byte arrays and text lists, whole-file reading, hex-digit decoding,
// the nibble CRC table, the escape table of the calculator's special characters, whole-number
// conversion and letter case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// A growable byte array, zero-filled when lengthened.
using TAB = std::vector<std::uint8_t>;
// An ordered list of 8-bit texts.
using TStringList = std::vector<std::string>;

// Reads a whole file. Raises std::runtime_error naming the path and the system's reason
// when the file cannot be opened or read.
std::string ReadFileToString(const std::string& path);

// Reads a file's first `limit` bytes, or all of a shorter one: neither the read nor the memory
// held goes past `limit`, however large the file. Raises as ReadFileToString does.
std::string ReadFileUpTo(const std::string& path, std::size_t limit);

// Each character becomes its index in "0123456789ABCDEF", or 0xFF when it is not there.
std::string HexDigitsToNibbles(const std::string& text);

// CrcTable[i][j] = (i xor j) * 0x1081: the nibble table of the reflected CRC-16/KERMIT.
extern std::uint32_t CrcTable[16][16];
void InitCrcTable();

// Backslash sequences for the calculator's special characters, and the codes they stand for.
extern const std::array<std::string, 40> EscapeSequences;
extern const std::array<std::string, 40> EscapeCodes;

// A whole number in text: leading blanks (spaces, tabs), one optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", and nothing after them. Decimal must fit
// a signed 32-bit value; hexadecimal is a 32-bit pattern ("$FFFFFFFF" is -1). Else nothing.
std::optional<std::int32_t> TextToInt32(const std::string& text);

// Letter case ignored, for port and file names: ASCII folding on POSIX; on Windows the user's
// locale decides (CompareStringA with NORM_IGNORECASE, CharUpperBuffA).
std::string UpperCase(std::string text);
bool SameTextIgnoringCase(const std::string& a, const std::string& b);
bool LessIgnoringCase(const std::string& a, const std::string& b);

}  // namespace lumetra
