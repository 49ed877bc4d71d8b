/*
 * Wraps OpenSSL's digests, HMAC, key derivation and random source, and adds hexadecimal and Base64
 * conversion. The OpenSSL calls whose status is tested go through ARCON_VERIFY, so a failure there
 * ends the process instead of giving the caller a wrong result. Only Base64Decode() reports bad
 * input as an error, since its text may simply be malformed.
 */
#include "platform/crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/engine/debug_log.h"

namespace arcon::crypto {

namespace {

// Fetched once: an implicit fetch on every call costs more than hashing a short text.
const EVP_MD* Md5() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}
const EVP_MD* Sha1() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md;
}
const EVP_MD* Sha256() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

constexpr int8_t kBad = -1;
// Maps each character of the alphabet to its value 0..63 and every other byte, '=' included, to
// kBad. It is built at compile time.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = kBad;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string ToHex(std::span<const uint8_t> data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(data.size() * 2, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // The high half of the byte comes first: 0x3F gives "3f".
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0xF];
    }
    return out;
}

std::string Md5Hex(std::span<const uint8_t> data) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ARCON_VERIFY(EVP_Digest(data.data(), data.size(), digest, &length, Md5(), nullptr) == 1);
    return ToHex({digest, length});
}

std::array<uint8_t, 20> HmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> data) {
    std::array<uint8_t, 20> out{};
    unsigned int length = 0;
    // HMAC() takes a null key pointer as "no key"; an empty key must still be a valid pointer.
    static const uint8_t kEmpty = 0;
    const uint8_t* k = key.empty() ? &kEmpty : key.data();
    const uint8_t* d = data.empty() ? &kEmpty : data.data();
    ARCON_VERIFY(HMAC(Sha1(), k, static_cast<int>(key.size()), d, data.size(), out.data(), &length) !=
                 nullptr);
    // The caller gets a fixed array of 20 bytes, so the digest has to fill it exactly.
    ARCON_VERIFY(length == out.size());
    return out;
}

std::string HmacSha1Base64(std::string_view key, std::string_view data) {
    auto mac = HmacSha1(key, data);
    return Base64Encode(std::span<const uint8_t>(mac));
}

std::string Base64Encode(std::span<const uint8_t> data) {
    // Each started group of three bytes takes four characters: 1 byte gives 4, 4 bytes give (4 +
    // 2) / 3 * 4 = 8.
    const size_t length = (data.size() + 2) / 3 * 4;
    std::string out;
    // Written in place without filling first; EVP_EncodeBlock adds a terminating NUL, hence one more.
    out.resize_and_overwrite(length + 1, [&](char* buffer, size_t) {
        // EVP_EncodeBlock takes an int length: encode in chunks that are whole groups of three bytes.
        constexpr size_t kChunk = size_t{3} << 28;
        size_t in = 0;
        size_t pos = 0;
        // Whole groups of three keep '=' out of the middle of the text. The NUL written after one
        // chunk is overwritten by the next chunk, and a full chunk's 2^30 characters still fit an
        // int.
        while (in < data.size()) {
            size_t n = std::min(kChunk, data.size() - in);
            pos += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer + pos),
                                                       data.data() + in, static_cast<int>(n)));
            in += n;
        }
        // Returning length rather than length + 1 leaves the last NUL out of the string.
        return length;
    });
    return out;
}

Result<Bytes> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return Fail(ErrorCode::Invalid, "Base64: length is not a multiple of 4");
    Bytes out;
    if (text.empty()) return out;
    size_t padding = 0;
    // The text has at least four characters here, so looking at the one before the last stays in
    // range.
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // "YWJjZA==" has 8 characters and two of padding: 8 / 4 * 3 - 2 = 4 bytes.
    out.resize(text.size() / 4 * 3 - padding);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t groups = text.size() / 4;
    size_t o = 0;
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t* q = p + 4 * g;
        const bool last = g + 1 == groups;
        int8_t a = kDecode[q[0]], b = kDecode[q[1]];
        // '=' is read as zero only in the padded places of the last group. Anywhere else it goes
        // through the table, gives kBad and is refused.
        int8_t c = (last && padding == 2) ? int8_t{0} : kDecode[q[2]];
        int8_t d = (last && padding >= 1) ? int8_t{0} : kDecode[q[3]];
        // kBad is negative and valid values are not, so the combined value is negative as soon as
        // one of the four is bad.
        if ((a | b | c | d) < 0) return Fail(ErrorCode::Invalid, "Base64: invalid character");
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        if (!last || padding == 0) {
            out[o++] = uint8_t(v >> 16);
            out[o++] = uint8_t(v >> 8);
            out[o++] = uint8_t(v);
        } else if (padding == 1) {
            if (v & 0xFF) return Fail(ErrorCode::Invalid, "Base64: non-zero bits before the padding");
            out[o++] = uint8_t(v >> 16);
            out[o++] = uint8_t(v >> 8);
        } else {
            // Two characters carry 12 bits, of which one byte uses 8. "QQ==" gives 0x410000 and
            // decodes to 'A'; "QR==" gives 0x411000 and is refused, so one byte has just one
            // accepted spelling.
            if (v & 0xFFFF) return Fail(ErrorCode::Invalid, "Base64: non-zero bits before the padding");
            out[o++] = uint8_t(v >> 16);
        }
    }
    return out;
}

bool ConstantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Different lengths return at once, so the time taken does reveal whether the lengths match.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes Pbkdf2Sha256(std::string_view password, std::span<const uint8_t> salt, int iterations, size_t length) {
    Bytes out(length);
    // The result depends on all four arguments: to derive the same bytes again, the caller needs
    // the same salt, iteration count and length.
    ARCON_VERIFY(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                   static_cast<int>(salt.size()), iterations, Sha256(),
                                   static_cast<int>(length), out.data()) == 1);
    return out;
}

Bytes RandomBytes(size_t count) {
    Bytes out(count);
    // The buffer starts out as zeros, so a failed call must not let it reach the caller as if it
    // were random.
    ARCON_VERIFY(RAND_bytes(out.data(), static_cast<int>(count)) == 1);
    return out;
}

}  // namespace arcon::crypto
