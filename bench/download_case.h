// One whole download by lumetra-cli into a fresh lumetra-sim, timed from outside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/line_model.h"

namespace lumetra::bench {

enum class Transport { Pty, Pipe };
const char* TransportName(Transport transport);

struct DownloadFigures {
    double wallSeconds = 0;      // lumetra-cli from its start to its end
    double lastPageSeconds = 0;  // from its start until it reported the last page sent
    double cpuSeconds = 0;       // its user + system time
    long peakKiB = 0;            // its peak resident size
};

// `image` (131072 bytes) is in the file `imagePath`; the simulator's flash and report go to
// `work`. Throws std::runtime_error unless the download ended well, the flash holds the image,
// the device saw every byte the protocol sends and nothing it should not have.
DownloadFigures TimeDownload(const std::string& cli, const std::string& sim, Transport transport,
                             const LineSettings& line, const std::filesystem::path& imagePath,
                             const std::vector<std::uint8_t>& image,
                             const std::filesystem::path& work);

}  // namespace lumetra::bench
