#include <string.h>

#include "utils/errno_text.h"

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

}  // namespace

std::string ErrnoText(int error) {
    char buffer[256] = "";
    const char* text = Chosen(::strerror_r(error, buffer, sizeof buffer), buffer);
    return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace lumetra
