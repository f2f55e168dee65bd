// Reading the calculator through our reading program (protocol/reader_image.h): uploaded and
// started as the flash loader is, it sends the whole flash at the line's speed, a CRC-32 on
// each page, or only those sums (about 2 KiB), so that an adapter's latency is paid once, not
// once a word. Where it does not answer, the monitor's read-word takes over (flash_read.h).
//
// What the device sees: the handshake; the preparation's writes that do not touch the flash
// controller (PrepareForReading); the upload; the go command. The program reads the flash
// through its memory range and writes no flash register; it ends by asking for the device
// reset, as the loader does, so the calculator restarts after a read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/io_object.h"
#include "protocol/download_observer.h"
#include "protocol/flash_read.h"
#include "protocol/limits.h"

namespace lumetra {

enum class ReadWhat {
    Flash,     // every byte (ReadResult::Bytes)
    PageSums,  // the CRC-32 of each page (ReadResult::Sums)
};

struct ReadRequest {
    ReadWhat What = ReadWhat::Flash;
    bool Words = false;  // the monitor's read-word alone, without the reading program
};

// The usual CRC-32: reflected polynomial 0xEDB88320, all ones in and out.
std::uint32_t Crc32(std::string_view bytes);
// The CRC-32 of each 256-byte page of `bytes`, whose length is a whole number of pages.
std::vector<std::uint32_t> PageSums(std::string_view bytes);
// True when every sum is that of an erased page (256 bytes of 0xFF), and there are some.
bool ErasedSums(const std::vector<std::uint32_t>& sums);
// The pages (from 0) whose sum differs from the sum of the padded `image`'s page.
std::vector<std::int32_t> DifferingSums(const std::vector<std::uint32_t>& sums,
                                        const std::string& image);

// The monitor's writes before the reading program: the download's preparation without its two
// writes to the flash controller, and the register read. False when that read came back short.
bool PrepareForReading(TIOObject& io);

// The handshake, then what `request` asks for from the whole flash: through the reading
// program unless request.Words, falling back to read-word (said once, as the phase
// ReadingWords) where the program does not start. Shows each step, the progress by pages and
// asks the observer between frames whether to stop.
ReadResult ReadCalculator(TIOObject& io, DownloadObserver& observer, const ReadRequest& request);

}  // namespace lumetra
