// SHA-256 of a byte string, as 64 lowercase hex digits: how a person compares an image with
// the one its maker published.
#pragma once

#include <string>

namespace lumetra {

std::string Sha256Hex(const std::string& bytes);

}  // namespace lumetra
