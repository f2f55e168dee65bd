#include <windows.h>

#include "protocol/image_file.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

// GetFileAttributesExW looks the name up as it stands; a file search would expand wildcards.
bool ImageFileExists(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    return ::GetFileAttributesExW(Utf16(name).c_str(), GetFileExInfoStandard, &info) != 0 &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace lumetra
