#include <errno.h>
#include <string.h>

#include "utils/errno_text.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

// strerror_r comes in two kinds (POSIX's and GNU's); the overloads take whichever this C
// library has.
[[maybe_unused]] const char* Chosen(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* Chosen(const char* result, const char*) {
    return result;
}

// The C library speaks English here (the program sets no locale): the errors a person meets
// with files and ports, in its words, go through the catalogue. Each follows a colon ("cannot
// write {path}: Permission denied").
const char* CommonError(int error) {
    switch (error) {
        case EPERM:
            return N_("Operation not permitted");
        case ENOENT:
            return N_("No such file or directory");
        case EIO:
            return N_("Input/output error");
        case ENXIO:
            return N_("No such device or address");
        case EACCES:
            return N_("Permission denied");
        case EBUSY:
            return N_("Device or resource busy");
        case EEXIST:
            return N_("File exists");
        case ENODEV:
            return N_("No such device");
        case ENOTDIR:
            return N_("Not a directory");
        case EISDIR:
            return N_("Is a directory");
        case ENOSPC:
            return N_("No space left on device");
        case EROFS:
            return N_("Read-only file system");
        case ENAMETOOLONG:
            return N_("File name too long");
        case ELOOP:
            return N_("Too many levels of symbolic links");
        case EDQUOT:
            return N_("Disk quota exceeded");
        default:
            return nullptr;
    }
}

}  // namespace

std::string ErrnoText(int error) {
    if (const char* common = CommonError(error)) {
        return Tr(common);
    }
    char buffer[256] = "";
    const char* text = Chosen(::strerror_r(error, buffer, sizeof buffer), buffer);
    return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace lumetra
