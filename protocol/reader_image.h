// The reading program: a small ARM program of ours (reader/reader.s) that the host uploads and
// starts where the flash loader goes. It streams the flash, or a CRC-32 of each page, on the
// serial line and asks for the device reset when the host says it is done; it never programs
// the flash. The build assembles it into this byte table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumetra {

// The most the loader's upload takes: three XModem blocks.
inline constexpr std::size_t ReaderLimit = 384;

extern const std::span<const std::uint8_t> ReaderImage;

}  // namespace lumetra
