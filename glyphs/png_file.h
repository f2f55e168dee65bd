// Writes a bitmap as a PNG file for a person to look at.
#pragma once

#include <string>

#include "glyphs/bitmap.h"

namespace lumetra {

// Indexed colour (8-bit RGB beyond 256 colours), deflate in stored blocks: no compression
// library needed. Raises std::runtime_error
// naming the path when the file cannot be written.
void WritePng(const std::string& path, const TBitmap& bitmap);

}  // namespace lumetra
