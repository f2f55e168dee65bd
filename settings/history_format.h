// The image-file history as one text value: each entry followed by CR LF.
#pragma once

#include <string>

#include "utils/utils.h"

namespace lumetra {

// Each entry followed by CR LF; no entries give the empty text.
std::string HistoryToText(const TStringList& entries);

// Entries end at CR LF, a lone CR, a lone LF or the end of the text. A break at the very end
// adds no entry; an empty line between two breaks is an empty entry.
TStringList HistoryFromText(const std::string& text);

}  // namespace lumetra
