#include "cli/output/saved_file.h"

#include <filesystem>

#include "utils/path_text.h"

namespace lumetra {

std::string RefuseToReplace(const std::string& path, bool replace) {
    std::error_code ec;
    const std::filesystem::path named = PathFromUtf8(path);
    const auto status = std::filesystem::status(named, ec);
    if (std::filesystem::is_directory(status)) {
        return path + " is a folder: name the file to write";
    }
    if (std::filesystem::exists(status) && !replace) {
        return path + " exists: name another file, or add --force to replace it";
    }
    // Said now rather than after the whole flash has been read.
    const std::filesystem::path folder = named.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        return "there is no folder " + Utf8FromPath(folder) + " to write " + path + " in";
    }
    return {};
}

}  // namespace lumetra
