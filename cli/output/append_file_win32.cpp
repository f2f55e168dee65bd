#include <cerrno>
#include <cstdio>

#include "cli/output/download_log.h"

namespace lumetra {

int AppendToFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        return errno;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int error = written ? 0 : errno;
    if (std::fclose(file) != 0 && error == 0) {
        return errno;
    }
    return error;
}

}  // namespace lumetra
