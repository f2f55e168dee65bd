// Every wait of the protocol, in one place. Reply timeouts are in the link's units of 1/1024
// second (Timeout{1024} is one second); the handshake's pauses are plain durations.
#pragma once

#include <chrono>

#include "link/timing.h"

namespace lumetra {

// The boot monitor: each byte of its answer to "N#" while the handshake looks for LF CR, and
// the 4 bytes of the register read in PrepareDevice.
inline constexpr Timeout MonitorReplyTimeout{1024};

// ReadPages: the 4 bytes of each word the monitor reads back.
inline constexpr Timeout ReadWordTimeout{1024};
// ReadPages: a line that brings nothing for this long has fallen silent. Waited for after the
// handshake, whose LF CR may be followed by a prompt, and after a word that did not come whole,
// whose late bytes would otherwise be taken for the next word's.
inline constexpr Timeout LineQuietTimeout{64};

// The reading program: its first byte once the go command has started it, and each byte of
// what it sends. It sends without a pause (a page's sum costs it well under a millisecond), so
// a second of silence means it has stopped.
inline constexpr Timeout ReaderStartTimeout{1024};
inline constexpr Timeout ReaderFrameTimeout{1024};
// The reading program's stream: the line's time for one frame (a page and its CRC-32, 260
// bytes) at 115,200 baud, which a stream at that pace is let gather for before it is read.
inline constexpr std::chrono::microseconds ReaderFrameLineTime{260LL * 10 * 1'000'000 / 115200};

// XModemSend: each of the five waits for the receiver's 'C' after the receive-file command.
inline constexpr Timeout XModemStartTimeout{1024};
// XModemSend: the receiver's answer (ACK, or anything else for a resend) to each packet.
inline constexpr Timeout XModemAckTimeout{256};
// XModemSend: the receiver's ACK of the EOT that ends the transfer.
inline constexpr Timeout XModemFinalAckTimeout{1024};

// SendFlashImage: the flash loader's 'C' when it starts, and its answer to each page ('Y' for
// the next, anything else for the same again). Silence after the last page is how it ends.
inline constexpr Timeout PageReplyTimeout{1024};

// ConnectMonitor: after the wake bytes, before "N#", so that the monitor has woken.
inline constexpr std::chrono::milliseconds WakePause{1};
// ConnectMonitor: after "N#", before the first reply byte is read.
inline constexpr std::chrono::milliseconds ModePause{10};

}  // namespace lumetra
