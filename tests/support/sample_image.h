// Images for the tests and the benchmarks: bytes from a small generator (xorshift32), so that no
// two pages are alike and none is the flash's erased 0xFF throughout. The same size and seed
// give the same bytes; a seed is never 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::test {

// The largest image: 512 pages of 256 bytes.
inline constexpr std::size_t FullImageSize = 131072;

namespace detail {

template <class Bytes>
Bytes Generated(std::size_t size, std::uint32_t seed) {
    Bytes image(size, 0);
    std::uint32_t state = seed;
    for (auto& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<typename Bytes::value_type>(state);
    }
    return image;
}

}  // namespace detail

inline std::string SampleImage(std::size_t size = FullImageSize, std::uint32_t seed = 0x2545F491u) {
    return detail::Generated<std::string>(size, seed);
}

inline std::vector<std::uint8_t> SampleImageBytes(std::size_t size = FullImageSize,
                                                  std::uint32_t seed = 0x2545F491u) {
    return detail::Generated<std::vector<std::uint8_t>>(size, seed);
}

}  // namespace lumetra::test
