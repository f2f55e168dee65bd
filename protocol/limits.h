// Every count that ends a loop of the protocol, and the time limits of the loops that a count
// alone would not end, in one place, each with the worst case of its loop. The reply timeouts
// they multiply are in protocol/timeouts.h; the links' own limits (a stalled write, the drain of
// Close, connecting to an emulator) are in link/timing.h and summed up at the end.
#pragma once

#include "link/timing.h"
#include "protocol/timeouts.h"

namespace lumetra {

// ConnectMonitor: attempts of the handshake before the monitor counts as silent.
inline constexpr int ConnectAttempts = 3;
// One attempt reads the reply byte by byte (each within MonitorReplyTimeout) for LF CR, and
// gives up after this many bytes without it ...
inline constexpr int HandshakeAttemptBytes = 1000;
// ... or after this long, for a line that trickles a byte now and then: a monitor answers "N#"
// in milliseconds, and 1,000 bytes take 87 ms at 115,200 baud.
inline constexpr Timeout HandshakeAttemptLimit{2 * 1024};
// Worst case of the handshake: ConnectAttempts x (HandshakeAttemptLimit + one reply timeout),
// about 9 s; a silent monitor costs 3 x 1 s.

// XModemSend: waits for the receiver's 'C' (each XModemStartTimeout; any other byte is a wait
// too) before "Unable to init XModem": at most 5 s.
inline constexpr int XModemStartTries = 5;
// XModemSend: answers other than ACK to one block (each a resend of it) before the transfer
// ends; a silent receiver ends it at once. Worst case per block: 10 x (133 bytes on the line +
// XModemAckTimeout), about 2.6 s; the loader's 3 blocks, about 8 s.
inline constexpr int XModemBlockRefusals = 10;

// SendFlashImage: answers other than 'Y' to one page (each a resend of it) before the stream
// ends; silence ends it at once. Worst case per page: 10 x (258 bytes on the line +
// PageReplyTimeout), about 10.2 s; the count starts again with each page taken.
inline constexpr int PageRefusals = 10;

// ReadPages: a word that does not come whole is read again this many times, each after the
// line has fallen silent and the monitor has been woken again, before the read gives up.
// Worst case per word: 4 x ReadWordTimeout + 3 x (2 drains + the handshake), about 100 s.
inline constexpr int WordRetries = 3;

// DrainUntilQuiet: reads of LineQuietTimeout until one brings nothing; a line that does not fall
// silent within this many bytes ...
inline constexpr int LineDrainBytes = 4096;
// ... or within this long (a byte every 60 ms never lets a quiet read end) is no monitor
// waiting for its next command. Worst case: LineDrainLimit + one read, about 1.1 s.
inline constexpr Timeout LineDrainLimit{1024};

// ReadCalculator, through the reading program: a page whose CRC-32 fails on the line is asked
// for again this many times, and the page sums as many, before the read gives up naming the
// page. Worst case per page: 3 x (a frame's 23 ms + ReaderFrameTimeout + a stream drain).
inline constexpr int PageAskAgainLimit = 3;
// Frames whose check fails one after the other: past this many a byte was lost rather than
// hurt, every later frame is shifted, and the rest is asked for page by page.
inline constexpr int HurtInARow = 4;
// Letting the rest of a stream pass, reads of LineQuietTimeout until one brings nothing: at
// most the bytes of a whole stream (512 frames of 260), about 11.6 s at 115,200 baud.
inline constexpr int StreamDrainBytes = 512 * 260;

// The links' own limits (link/timing.h), for the whole picture:
// - a write that the peer takes nothing of for WriteStall (5 s) fails;
// - the drain of Close stops after DrainLimit (1 s) + one read of DrainReadTimeout;
// - connecting to an emulator's pipe gives up after PipeConnectLimit (2 s).

}  // namespace lumetra
