#include "platform/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace arcon::json {

namespace {

// Per byte: 0 copied as is, 1 escaped, 2 starts a multi-byte UTF-8 sequence (or is invalid).
constexpr std::array<uint8_t, 256> MakeClassTable(bool ascii) {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c < 0x20 || c == '"' || c == '\\' || (ascii && c == 0x7F))
            t[c] = 1;
        else if (c >= 0x80)
            t[c] = 2;
    }
    return t;
}
constexpr auto kUtf8Class = MakeClassTable(false);
constexpr auto kAsciiClass = MakeClassTable(true);
constexpr char kHex[] = "0123456789ABCDEF";

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t HasZeroByte(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// Length of the prefix of p[0..n) made of bytes copied as they are (32..126 except '"' and '\\', and
// 127 unless `ascii`), tested eight bytes at a time.
size_t PlainPrefix(const unsigned char* p, size_t n, bool ascii) {
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        uint64_t special = (v - 0x20 * kOnes) | v;  // a high bit: below 32 or at least 128
        uint64_t hit = (special & kHighs) | HasZeroByte(v ^ ('"' * kOnes)) | HasZeroByte(v ^ ('\\' * kOnes));
        if (ascii) hit |= HasZeroByte(v ^ (0x7F * kOnes));
        if (hit) break;
        i += 8;
    }
    return i;
}

// Decodes one UTF-8 sequence at p (n bytes available). Returns its length, or 0 when it is not a
// well-formed sequence (overlong forms, surrogates and values above U+10FFFF are not).
size_t DecodeUtf8(const unsigned char* p, size_t n, uint32_t& cp) {
    const unsigned char b0 = p[0];
    size_t len;
    uint32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

char* PutU16(char* w, uint32_t unit) {
    w[0] = '\\';
    w[1] = 'u';
    w[2] = kHex[(unit >> 12) & 0xF];
    w[3] = kHex[(unit >> 8) & 0xF];
    w[4] = kHex[(unit >> 4) & 0xF];
    w[5] = kHex[unit & 0xF];
    return w + 6;
}

char* PutEscape(char* w, unsigned char c) {
    char escaped = 0;
    switch (c) {
        case '"':
            escaped = '"';
            break;
        case '\\':
            escaped = '\\';
            break;
        case '\b':
            escaped = 'b';
            break;
        case '\t':
            escaped = 't';
            break;
        case '\n':
            escaped = 'n';
            break;
        case '\f':
            escaped = 'f';
            break;
        case '\r':
            escaped = 'r';
            break;
        default:
            return PutU16(w, c);
    }
    w[0] = '\\';
    w[1] = escaped;
    return w + 2;
}

// The most a quoted string of n bytes can take: six characters per byte (\u00XX, or \uFFFD for a bad
// byte) and the two quotes.
constexpr size_t QuotedBound(size_t n) { return 6 * n + 2; }

// Writes the quoted string at w, which has room for QuotedBound(value.size()); returns the end.
char* PutQuoted(char* w, std::string_view value, Escaping escaping) {
    const auto& cls = escaping == Escaping::Ascii ? kAsciiClass : kUtf8Class;
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const size_t n = value.size();
    *w++ = '"';
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        if (escaping == Escaping::Utf8) {
            // Well-formed multi-byte sequences are copied along with the plain bytes around them.
            while (run < n) {
                run += PlainPrefix(p + run, n - run, false);
                if (run >= n) break;
                if (cls[p[run]] == 0) {
                    // The last few bytes, fewer than one eight-byte step.
                    while (run < n && cls[p[run]] == 0) ++run;
                } else if (cls[p[run]] == 2) {
                    // Runs of two-byte sequences (Cyrillic, accented Latin) checked inline.
                    if (p[run] >= 0xC2 && p[run] <= 0xDF && run + 1 < n && (p[run + 1] & 0xC0) == 0x80) {
                        run += 2;
                        while (run + 1 < n && p[run] >= 0xC2 && p[run] <= 0xDF && (p[run + 1] & 0xC0) == 0x80)
                            run += 2;
                        continue;
                    }
                    uint32_t cp = 0;
                    size_t len = DecodeUtf8(p + run, n - run, cp);
                    if (len == 0) break;
                    run += len;
                } else {
                    break;
                }
            }
        } else {
            run += PlainPrefix(p + run, n - run, true);
            while (run < n && cls[p[run]] == 0) ++run;
        }
        if (run > i) {
            std::memcpy(w, value.data() + i, run - i);
            w += run - i;
        }
        i = run;
        if (i >= n) break;
        if (cls[p[i]] == 1) {
            w = PutEscape(w, p[i]);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = DecodeUtf8(p + i, n - i, cp);
        if (len == 0) {
            // One replacement character per byte that cannot start a well-formed sequence.
            if (escaping == Escaping::Ascii) {
                w = PutU16(w, 0xFFFD);
            } else {
                // U+FFFD in UTF-8.
                *w++ = '\xEF';
                *w++ = '\xBF';
                *w++ = '\xBD';
            }
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            uint32_t v = cp - 0x10000;
            w = PutU16(w, 0xD800 + (v >> 10));
            w = PutU16(w, 0xDC00 + (v & 0x3FF));
        } else {
            w = PutU16(w, cp);
        }
        i += len;
    }
    *w++ = '"';
    return w;
}

// Floats that are a small whole number of halves, quarters... down to 64ths (layout coordinates and
// scales mostly are) are written from their exact decimal expansion, which has k fraction digits for
// 2^-k steps. That expansion is the shortest form that reads back when no decimal with fewer fraction
// digits lies within half a float step of the value: those lie at least 5*10^-k away, so the value must
// stay below kDyadicLimit[k], where the float step is under 10^(1-k). The fixed form is then also
// shorter than the exponent form. Returns nullptr for other values.
constexpr double kDyadicLimit[] = {0, 8388608.0, 1048576.0, 131072.0, 16384.0, 1024.0, 128.0};
constexpr uint64_t kPow5[] = {1, 5, 25, 125, 625, 3125, 15625};

char* PutDyadic(char* w, float value) {
    const double a = std::fabs(static_cast<double>(value));
    // Whole numbers (and -0) have no fraction digits in the shortest form; the general conversion writes
    // them.
    if (!(a < kDyadicLimit[1]) || a == std::floor(a)) return nullptr;
    for (int k = 1; k <= 6; ++k) {
        const double scaled = a * static_cast<double>(1 << k);
        if (scaled != std::floor(scaled)) continue;
        if (!(a < kDyadicLimit[k])) return nullptr;
        const auto n = static_cast<uint64_t>(scaled);
        if (value < 0) *w++ = '-';
        w = std::to_chars(w, w + 20, n >> k).ptr;
        *w++ = '.';
        uint64_t digits = (n & ((uint64_t{1} << k) - 1)) * kPow5[k];
        for (int i = k - 1; i >= 0; --i) {
            w[i] = static_cast<char>('0' + digits % 10);
            digits /= 10;
        }
        return w + k;
    }
    return nullptr;
}

// Appends at most `bound` bytes to out through put(char* at) -> char* end, without filling first.
template <typename Put>
void AppendWith(std::string& out, size_t bound, Put put) {
    const size_t old = out.size();
    out.resize_and_overwrite(
        old + bound, [&](char* buffer, size_t) { return static_cast<size_t>(put(buffer + old) - buffer); });
}

}  // namespace

void Writer::AppendQuoted(std::string& out, std::string_view value, Escaping escaping) {
    AppendWith(out, QuotedBound(value.size()), [&](char* w) { return PutQuoted(w, value, escaping); });
}

Writer& Writer::BeginObject() {
    Separate();
    out_.push_back('{');
    needComma_ = false;
    return *this;
}

Writer& Writer::EndObject() {
    out_.push_back('}');
    needComma_ = true;
    return *this;
}

Writer& Writer::BeginArray() {
    Separate();
    out_.push_back('[');
    needComma_ = false;
    return *this;
}

Writer& Writer::EndArray() {
    out_.push_back(']');
    needComma_ = true;
    return *this;
}

Writer& Writer::Key(std::string_view key) {
    AppendWith(out_, QuotedBound(key.size()) + 2, [&](char* w) {
        if (needComma_) *w++ = ',';
        w = PutQuoted(w, key, escaping_);
        *w++ = ':';
        return w;
    });
    needComma_ = false;
    return *this;
}

Writer& Writer::String(std::string_view value) {
    AppendWith(out_, QuotedBound(value.size()) + 1, [&](char* w) {
        if (needComma_) *w++ = ',';
        return PutQuoted(w, value, escaping_);
    });
    needComma_ = true;
    return *this;
}

Writer& Writer::Int(int64_t value) {
    AppendWith(out_, 24, [&](char* w) {
        if (needComma_) *w++ = ',';
        return std::to_chars(w, w + 22, value).ptr;
    });
    needComma_ = true;
    return *this;
}

Writer& Writer::Float(float value) {
    if (!std::isfinite(value)) return Null();
    // Whole numbers of up to four digits (0, 90, -3...) are common and written the same by the shortest
    // form, which for them is never the exponent form; skip the general conversion.
    if (value > -10000.0f && value < 10000.0f && !(value == 0.0f && std::signbit(value))) {
        int whole = static_cast<int>(value);
        if (static_cast<float>(whole) == value) return Int(whole);
    }
    AppendWith(out_, 40, [&](char* w) {
        if (needComma_) *w++ = ',';
        if (char* end = PutDyadic(w, value)) return end;
        return std::to_chars(w, w + 38, value).ptr;
    });
    needComma_ = true;
    return *this;
}

Writer& Writer::Double(double value) {
    if (!std::isfinite(value)) return Null();
    AppendWith(out_, 40, [&](char* w) {
        if (needComma_) *w++ = ',';
        return std::to_chars(w, w + 38, value).ptr;
    });
    needComma_ = true;
    return *this;
}

Writer& Writer::Bool(bool value) {
    Separate();
    out_.append(value ? "true" : "false");
    needComma_ = true;
    return *this;
}

Writer& Writer::Null() {
    Separate();
    out_.append("null");
    needComma_ = true;
    return *this;
}

Writer& Writer::Raw(std::string_view json) {
    Separate();
    out_.append(json);
    needComma_ = true;
    return *this;
}

}  // namespace arcon::json
