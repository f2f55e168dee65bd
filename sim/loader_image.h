#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lumetra::sim {

// The flash loader a correct host sends, kept here only to tell whether an upload was it; the
// simulator runs whatever the host uploaded.
inline constexpr std::size_t kLoaderSize = 304;
// XModem fills the loader with zeros to three 128-byte blocks.
inline constexpr std::size_t kLoaderUploadSize = 384;
inline constexpr std::uint32_t kLoaderAddress = 0x00200B40;

extern const std::array<std::uint8_t, kLoaderSize> kLoaderImage;

// Where block first differs from the loader followed by 80 zero bytes; nothing when it is that.
std::optional<std::size_t> loader_upload_difference(std::span<const std::uint8_t> block);

}  // namespace lumetra::sim
