// Reading the device's memory back through the boot monitor's read-word command, one word at a
// time: what probe, the read-word way of read and verify, and a backup before a download are
// built on. Nothing here writes a register, uploads or starts a program: reading leaves the
// device as it was. The faster way, through a reading program of our own, is flash_reader.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/io_object.h"
#include "protocol/download_observer.h"
#include "protocol/limits.h"
#include "protocol/reply_lateness.h"

namespace lumetra {

// The flash as the loader programs it: 512 pages of 256 bytes from 0x00100000.
inline constexpr std::uint32_t FlashAddress = 0x00100000;
inline constexpr std::int32_t FlashPageSize = 256;
inline constexpr std::int32_t FlashPages = 512;
inline constexpr std::size_t FlashSize = std::size_t{FlashPageSize} * FlashPages;  // 131072

enum class ReadEnd {
    Read,           // every word came whole
    MonitorSilent,  // the handshake before the first word got no answer ("Unable to connect")
    WordLost,       // a word did not come whole, nor on any of its retries
    Stopped,        // the observer asked to stop; nothing was changed on the device
    ReaderStopped,  // the reading program stopped sending, or a page's check kept failing
};

struct ReadResult {
    ReadEnd End;
    std::string Bytes;          // as stored, from the first address on; whole when End is Read
    std::uint32_t Address = 0;  // WordLost: the word that did not come
    bool PortLost = false;      // the port itself failed (a read found it gone)
    std::int32_t Retries = 0;   // words read again, over the whole read
    ReplyLateness Late = {};    // how late the words came: an adapter's latency timer shows
    // The CRC-32 of each page, when the page sums were asked for and the read ended Read.
    std::vector<std::uint32_t> Sums = {};
    bool ByReader = false;             // our reading program read it; the device then restarts
    bool ReaderSilent = false;         // our reading program did not answer: read-word took over
    std::int32_t PagesAskedAgain = 0;  // pages whose check failed on the line, read again
};

// Reads `pages` pages of 256 bytes from `address` on, the monitor having answered the handshake
// on this link just before. Whatever the monitor still sends after its LF CR is drained first.
// One command is in flight at a time. Shows the progress (maximum `pages`; the position is the
// page just read, from 0), pumps the front end once per page and asks it before every word
// whether to stop.
ReadResult ReadPages(TIOObject& io, DownloadObserver& observer, std::uint32_t address,
                     std::int32_t pages);

// Lets what the line still brings pass, wakes the monitor once more and waits for the line to
// fall silent after its answer: false when the monitor does not answer, or the line never
// falls silent.
bool ReconnectMonitor(TIOObject& io);

// The image as the page stream writes it: filled with zeros to whole pages.
std::string PaddedImage(const std::string& image);

// The pages (counted from 0) where `flash` and the padded `image` differ; a page the image does
// not reach counts as differing when the flash holds anything there.
std::vector<std::int32_t> DifferingPages(const std::string& flash, const std::string& image);

}  // namespace lumetra
