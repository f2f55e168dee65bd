// The few pieces of JSON that lumetra-cli writes.
#pragma once

#include <string>

namespace lumetra {

// `text` as a JSON string, quotes included. Bytes from 0x80 up pass as they are.
std::string JsonQuote(const std::string& text);

}  // namespace lumetra
