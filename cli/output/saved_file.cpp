#include "cli/output/saved_file.h"

#include <filesystem>

namespace lumetra {

std::string RefuseToReplace(const std::string& path, bool replace) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) {
        return path + " is a folder: name the file to write";
    }
    if (std::filesystem::exists(status) && !replace) {
        return path + " exists: name another file, or add --force to replace it";
    }
    // Said now rather than after the whole flash has been read.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        return "there is no folder " + folder.string() + " to write " + path + " in";
    }
    return {};
}

}  // namespace lumetra
