#include <filesystem>
#include <system_error>

#include "cli/doctor/finding.h"
#include "diagnosis/diagnosis.h"
#include "protocol/loader_image.h"
#include "utils/path_text.h"
#include "utils/sha256.h"
#include "utils/translate.h"
#include "utils/utils.h"

namespace fs = std::filesystem;

namespace lumetra {

std::vector<Finding> ImageFindings(const std::string& path) {
    std::error_code ec;
    const fs::path named = PathFromUtf8(path);
    if (!fs::is_regular_file(named, ec)) {
        return {{Tr("image"), ImageRefusalLine(DownloadOutcome::FileMissing, path), true}};
    }
    const std::uintmax_t size = fs::file_size(named, ec);
    if (ec || size < (LoaderPageCount - 1) * 256 + 1 || size > LoaderPageCount * 256) {
        return {{Tr("image"), ImageRefusalLine(DownloadOutcome::ImageSize, path), true}};
    }
    try {
        return {{Tr("image"),
                 Tr("{image} holds {bytes} bytes, as the loader takes them; SHA-256 {sha256}",
                    {{"image", path},
                     {"bytes", WithThousands(size)},
                     {"sha256", Sha256Hex(ReadFileToString(path))}}),
                 false}};
    } catch (const std::exception& e) {
        return {{Tr("image"), Tr("{problem}: check that you may read it", {{"problem", e.what()}}),
                 true}};
    }
}

}  // namespace lumetra
