// Writes a bitmap as a PNG file for a person to look at.
#pragma once

#include <string>

#include "glyphs/bitmap.h"

namespace lumetra {

// Up to 256 colours as a palette of 8-bit RGB, more as 8-bit RGB, through libpng. Raises
// std::runtime_error naming the path and the reason when the file cannot be written.
void WritePng(const std::string& path, const TBitmap& bitmap);

}  // namespace lumetra
