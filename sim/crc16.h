#pragma once

#include <cstdint>
#include <span>

namespace lumetra::sim {

// CRC-16 with polynomial 0x1021, initial value 0, no reflection, no final XOR: the check value
// XModem-CRC packets carry over their 128 data bytes.
std::uint16_t crc16_xmodem(std::span<const std::uint8_t> bytes);

}  // namespace lumetra::sim
