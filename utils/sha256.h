// SHA-256 of a byte string, as 64 lowercase hex digits: how a person compares an image with
// the one its maker published. The system's cryptography library computes it (libcrypto on
// Linux, BCrypt on Windows).
#pragma once

#include <string>

namespace lumetra {

// Throws std::runtime_error when the library fails (out of memory).
std::string Sha256Hex(const std::string& bytes);

}  // namespace lumetra
