// --trace: every byte on the link, as hex and as text, one line per burst in one direction
// (a page and its check byte are one line).
#pragma once

#include <cstdio>

namespace lumetra {

void StartTrace(std::FILE* out);
void FlushTrace();

}  // namespace lumetra
