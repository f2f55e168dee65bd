/*
 * Judges the target of a symbolic link, because stat follows links.
 */
#include <sys/stat.h>

#include "protocol/image_file.h"

namespace lumetra {

bool ImageFileExists(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace lumetra
