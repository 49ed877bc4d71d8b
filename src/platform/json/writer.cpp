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

void AppendU16(std::string& out, uint32_t unit) {
    char buf[6] = {'\\',
                   'u',
                   kHex[(unit >> 12) & 0xF],
                   kHex[(unit >> 8) & 0xF],
                   kHex[(unit >> 4) & 0xF],
                   kHex[unit & 0xF]};
    out.append(buf, 6);
}

void AppendEscape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            AppendU16(out, c);
            break;
    }
}

}  // namespace

void Writer::AppendQuoted(std::string& out, std::string_view value, Escaping escaping) {
    const auto& cls = escaping == Escaping::Ascii ? kAsciiClass : kUtf8Class;
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const size_t n = value.size();
    out.push_back('"');
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        if (escaping == Escaping::Utf8) {
            // Well-formed multi-byte sequences are copied along with the plain bytes around them.
            while (run < n) {
                run += PlainPrefix(p + run, n - run, false);
                if (run >= n) break;
                if (cls[p[run]] == 0) {
                    ++run;
                } else if (cls[p[run]] == 2) {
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
        if (run > i) out.append(value.data() + i, run - i);
        i = run;
        if (i >= n) break;
        if (cls[p[i]] == 1) {
            AppendEscape(out, p[i]);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = DecodeUtf8(p + i, n - i, cp);
        if (len == 0) {
            // One replacement character per byte that cannot start a well-formed sequence.
            if (escaping == Escaping::Ascii)
                AppendU16(out, 0xFFFD);
            else
                out.append("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        if (escaping == Escaping::Utf8) {
            out.append(value.data() + i, len);
        } else if (cp >= 0x10000) {
            uint32_t v = cp - 0x10000;
            AppendU16(out, 0xD800 + (v >> 10));
            AppendU16(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendU16(out, cp);
        }
        i += len;
    }
    out.push_back('"');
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
    Separate();
    AppendQuoted(out_, key, escaping_);
    out_.push_back(':');
    needComma_ = false;
    return *this;
}

Writer& Writer::String(std::string_view value) {
    Separate();
    AppendQuoted(out_, value, escaping_);
    needComma_ = true;
    return *this;
}

Writer& Writer::Int(int64_t value) {
    Separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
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
    Separate();
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
    needComma_ = true;
    return *this;
}

Writer& Writer::Double(double value) {
    if (!std::isfinite(value)) return Null();
    Separate();
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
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
