// The time a download of a 128 KiB image cannot beat on a paced line: every byte both ways at
// the line's rate, plus the waits the protocol makes of its own accord.
#pragma once

#include <cstdint>

namespace lumetra::bench {

// Bytes the host sends, from the wake bytes to the last page's check byte.
constexpr std::int64_t HostBytes = 3             // wake: 0x80 0x80 '#'
                                   + 2           // "N#"
                                   + 5 * 19      // five "WAAAAAAAA,VVVVVVVV#"
                                   + 12          // "wFFFFF84C,4#"
                                   + 19          // "WFFFFF844,00010000#"
                                   + 19          // "S00200B40,00000180#"
                                   + 3 * 133     // the loader: three XModem packets
                                   + 1           // EOT
                                   + 10          // "G00200B40#"
                                   + 512 * 257;  // pages and their check bytes
// Bytes the device sends.
constexpr std::int64_t DeviceBytes = 2       // LF CR after "N#"
                                     + 4     // the register word
                                     + 1     // the monitor's 'C'
                                     + 3     // ACK per packet
                                     + 1     // ACK for EOT
                                     + 1     // the loader's 'C'
                                     + 511;  // 'Y' after pages 0 to 510; none after page 511
// Replies the host waits for apart from the handshake's LF CR and the pages' 'Y': the register
// word, the two 'C's and the four ACKs. An adapter's latency delays each of them.
constexpr int OtherAwaitedReplies = 7;
constexpr int AnsweredPages = 511;

struct LineSettings {
    unsigned baud = 0;  // 0: unpaced
    unsigned programMs = 0;
    unsigned latencyMs = 0;
};

// M in seconds for a paced line: the bytes at baud / 10 a second; the 1 ms and 10 ms sleeps
// of the handshake (a reply later than 10 ms extends the second); programming and latency once
// per answered page, latency once per other awaited reply (page 511's programming falls in
// the silence after it); the one second of silence after the last page; and the one drain
// read of Close, 100/1024 s.
double ModelSeconds(const LineSettings& line);

}  // namespace lumetra::bench
