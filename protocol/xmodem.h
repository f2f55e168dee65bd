// The sender's half of an XModem-CRC transfer into device memory through the boot monitor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/io_object.h"
#include "protocol/download_observer.h"
#include "utils/utils.h"

namespace lumetra {

// CRC-16/XMODEM: polynomial 0x1021, initial 0, most significant bit first, no final XOR.
std::uint16_t Crc16Xmodem(const std::uint8_t* data, std::size_t size);

// Sends the monitor's receive-file command for `address`, then `data` in 128-byte packets
// (zero-filled to a whole packet) over `io`. True once the receiver has acknowledged the end;
// otherwise shows why (caption "Error") and returns false. A stop requested while it waits for
// the receiver's start ends it without a message.
bool XModemSend(TIOObject& io, DownloadObserver& observer, TAB data, std::uint32_t address);

}  // namespace lumetra
