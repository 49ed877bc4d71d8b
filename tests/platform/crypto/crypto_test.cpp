/*
 * Checks hashes, keyed digests, Base64 and key derivation against published vectors and against
 * edge cases of length and padding. Raw digests go through ToHex for comparison, while
 * HmacSha1Base64 joins digest and encoding in a single call. Base64Decode returns either bytes or
 * an error, so its result is tested before use.
 */
#include "platform/crypto/crypto.h"

#include <string>

#include <gtest/gtest.h>

namespace arcon::crypto {
namespace {

// Joins n copies of s; a count of zero or less gives an empty string.
std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Md5, Rfc1321Vectors) {
    // The 62-character input leaves no room for padding and length in its 64-byte block, and the
    // last one has 80 bytes, so both need a second block.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Md5Hex(in), out) << in;
}

TEST(HmacSha1, Rfc2202Vectors) {
    struct Case {
        std::string key, data, digest;
    };
    // The key of bytes 1 to 25 holds no zero byte, so building it from a C string keeps it whole.
    // Keys of 80 bytes exceed the 64-byte block and are hashed to 20 bytes before use.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(
             "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
             "\x17\x18\x19"),
         std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        auto mac = HmacSha1(c.key, c.data);
        EXPECT_EQ(ToHex(mac), c.digest) << c.data;
    }
}

TEST(HmacSha1, Base64FormAndEmptyKey) {
    EXPECT_EQ(HmacSha1Base64("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
    // An empty key is a valid key (requests signed before the keys are set).
    EXPECT_EQ(ToHex(HmacSha1("", "")), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
    // A SHA-1 digest has 20 bytes, which fill seven groups of three with one byte missing: 7 * 4 =
    // 28 characters.
    EXPECT_EQ(HmacSha1Base64("", "GET").size(), 28u);
}

TEST(Base64, Rfc4648VectorsBothWays) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
        {"\xfb\xef", "++8="},
    };
    for (const auto& [raw, text] : cases) {
        EXPECT_EQ(Base64Encode(raw), text);
        auto back = Base64Decode(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(std::string(back->begin(), back->end()), raw);
    }
}

TEST(Base64, LongInputHasNoLineBreaks) {
    std::string raw(100000, '\0');
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(i * 7);
    std::string text = Base64Encode(raw);
    // 100000 bytes make 33334 groups, the last one padded, hence 133336 characters.
    EXPECT_EQ(text.size(), (raw.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto back = Base64Decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), raw);
}

TEST(Base64, StrictDecodingRefusesBadText) {
    // Refused are wrong padding, spaces and line breaks, the URL alphabet's - and _, and text
    // after padding. Zh== and Zm9= have the right form, but their last character carries set bits
    // beyond the final byte; accepting them would give the same bytes several spellings.
    for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zm9v\n", " Zm9v", "Zm9v Yg==", "Zm-v", "Zm_v",
                            "Zg==Zg==", "Z=g=", "Zh==", "Zm9="}) {
        auto r = Base64Decode(bad);
        EXPECT_FALSE(r) << bad;
        if (!r) {
            EXPECT_EQ(r.error().code, ErrorCode::Invalid);
        }
    }
    // The explicit length of 4 keeps the zero byte in the view; from a plain C string just Zm8
    // would arrive.
    EXPECT_FALSE(Base64Decode(std::string_view("Zm8\0", 4)));
}

TEST(ConstantTimeEqual, ComparesContentAndLength) {
    EXPECT_TRUE(ConstantTimeEqual("", ""));
    EXPECT_TRUE(ConstantTimeEqual("secret", "secret"));
    EXPECT_FALSE(ConstantTimeEqual("secret", "secreT"));
    EXPECT_FALSE(ConstantTimeEqual("secret", "secret1"));
}

TEST(Pbkdf2Sha256, KnownVector) {
    // RFC 7914 section 11 (PBKDF2-HMAC-SHA256, "passwd"/"salt", 1 iteration).
    auto out = Pbkdf2Sha256("passwd", AsBytes("salt"), 1, 64);
    // 64 bytes are two SHA-256 outputs, so the second derived block is covered too.
    EXPECT_EQ(ToHex(out),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(RandomBytes(16).size(), 16u);
    EXPECT_NE(RandomBytes(16), RandomBytes(16));
}

}  // namespace
}  // namespace arcon::crypto
