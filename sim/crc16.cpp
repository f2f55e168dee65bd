/*
 * Works bit by bit from the highest bit, without a table; the casts drop what is shifted above 16
 * bits, and an empty span yields 0.
 */
#include "sim/crc16.h"

namespace lumetra::sim {

std::uint16_t crc16_xmodem(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

}  // namespace lumetra::sim
