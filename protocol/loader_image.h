// The flash loader: a small ARM program the host uploads into device RAM and starts. It takes
// the image in 256-byte pages, each with an XOR check byte, and programs exactly 512 of them
// into flash from 0x00100000.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumetra {

inline constexpr std::size_t LoaderSize = 304;
// Where the loader is placed and started ("G00200B40#").
inline constexpr std::uint32_t LoaderAddress = 0x00200B40;
// The loader always programs this many pages of 256 bytes, then resets the device.
inline constexpr std::size_t LoaderPageCount = 512;

extern const std::array<std::uint8_t, LoaderSize> LoaderImage;

}  // namespace lumetra
