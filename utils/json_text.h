// The one JSON writer: every line of --json, the log and the records is strict UTF-8 JSON.
// Bytes that are no UTF-8 (a device's text, a port or file name a person typed) become U+FFFD
// rather than pass into the line or make it fail.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace lumetra {

// `text` as a JSON string, quotes included, as JsonLine writes a string.
std::string JsonQuote(const std::string& text);

// `object` on one line, as --json and the log write it.
std::string JsonLine(const nlohmann::ordered_json& object);

}  // namespace lumetra
