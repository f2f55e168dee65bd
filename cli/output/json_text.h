// The few pieces of JSON that lumetra-cli writes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace lumetra {

// `text` as a JSON string, quotes included. Bytes from 0x80 up pass as they are.
std::string JsonQuote(const std::string& text);

// Seconds as every object's "elapsed" carries them: three decimals, as people read seconds and
// milliseconds.
double JsonSeconds(double seconds);

// `object` on one line, as --json and the log write it. Bytes that are no UTF-8 (a device's
// text, a file name) become U+FFFD rather than make the line fail.
std::string JsonLine(const nlohmann::ordered_json& object);

}  // namespace lumetra
