// The download's check that the chosen image names a file that can be read.
#pragma once

#include <string>

namespace lumetra {

// True when `name` is an existing regular file. The name is taken as it stands: wildcards are
// never expanded, and a folder or a device is not an image.
bool ImageFileExists(const std::string& name);

}  // namespace lumetra
