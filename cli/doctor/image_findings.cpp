#include <filesystem>
#include <system_error>

#include "cli/doctor/finding.h"
#include "diagnosis/diagnosis.h"
#include "protocol/loader_image.h"
#include "utils/path_text.h"
#include "utils/sha256.h"
#include "utils/utils.h"

namespace fs = std::filesystem;

namespace lumetra {

std::vector<Finding> ImageFindings(const std::string& path) {
    std::error_code ec;
    const fs::path named = PathFromUtf8(path);
    if (!fs::is_regular_file(named, ec)) {
        return {{"image", ImageRefusalLine(DownloadOutcome::FileMissing, path), true}};
    }
    const std::uintmax_t size = fs::file_size(named, ec);
    if (ec || size < (LoaderPageCount - 1) * 256 + 1 || size > LoaderPageCount * 256) {
        return {{"image", ImageRefusalLine(DownloadOutcome::ImageSize, path), true}};
    }
    try {
        return {{"image",
                 path + " holds " + WithThousands(size) +
                     " bytes, as the loader takes them; SHA-256 " +
                     Sha256Hex(ReadFileToString(path)),
                 false}};
    } catch (const std::exception& e) {
        return {{"image", std::string(e.what()) + ": check that you may read it", true}};
    }
}

}  // namespace lumetra
