#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "utils/sha256.h"

namespace lumetra {

namespace {

constexpr ULONG DigestSize = 32;

void Check(NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status)) {
        throw std::runtime_error("BCrypt could not compute SHA-256");
    }
}

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    Algorithm() {
        Check(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    ~Algorithm() { BCryptCloseAlgorithmProvider(handle, 0); }
};

struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    explicit Hash(const Algorithm& algorithm) {
        Check(BCryptCreateHash(algorithm.handle, &handle, nullptr, 0, nullptr, 0, 0));
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    ~Hash() { BCryptDestroyHash(handle); }
};

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
    const Algorithm algorithm;
    const Hash hash(algorithm);
    // BCryptHashData takes at most a ULONG at a time.
    constexpr std::size_t Chunk = 1u << 30;
    for (std::size_t at = 0; at < bytes.size(); at += Chunk) {
        const std::size_t size = std::min(Chunk, bytes.size() - at);
        Check(BCryptHashData(hash.handle,
                             reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                             static_cast<ULONG>(size), 0));
    }
    UCHAR digest[DigestSize];
    Check(BCryptFinishHash(hash.handle, digest, DigestSize, 0));
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (UCHAR byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 0xF];
    }
    return text;
}

}  // namespace lumetra
