#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace arcon::crypto {

using Bytes = std::vector<uint8_t>;

inline std::span<const uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// MD5 digest as 32 lowercase hexadecimal digits.
std::string Md5Hex(std::span<const uint8_t> data);
inline std::string Md5Hex(std::string_view data) { return Md5Hex(AsBytes(data)); }

// HMAC-SHA1 of `data` under `key`: the 20 bytes, and their Base64 form (28 characters).
std::array<uint8_t, 20> HmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> data);
inline std::array<uint8_t, 20> HmacSha1(std::string_view key, std::string_view data) {
    return HmacSha1(AsBytes(key), AsBytes(data));
}
std::string HmacSha1Base64(std::string_view key, std::string_view data);

// Standard Base64 alphabet, with padding, without line breaks.
std::string Base64Encode(std::span<const uint8_t> data);
inline std::string Base64Encode(std::string_view data) { return Base64Encode(AsBytes(data)); }
// Strict: only the standard alphabet, a length that is a multiple of 4, padding only at the end, and
// zero bits in the unused part of the last character. Anything else is an error.
Result<Bytes> Base64Decode(std::string_view text);

// Compares in time that depends on the lengths only, not on where the texts differ.
bool ConstantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);
inline bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    return ConstantTimeEqual(AsBytes(a), AsBytes(b));
}

// PBKDF2 with HMAC-SHA256.
Bytes Pbkdf2Sha256(std::string_view password, std::span<const uint8_t> salt, int iterations, size_t length);
// Bytes from the operating system's random source.
Bytes RandomBytes(size_t count);

// Lowercase hexadecimal form of bytes.
std::string ToHex(std::span<const uint8_t> data);

}  // namespace arcon::crypto
