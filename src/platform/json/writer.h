#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arcon::json {

// How strings are escaped. Both escape the double quote, the backslash and control characters, and
// write invalid UTF-8 as U+FFFD. Ascii also writes every character outside 32..126 as an escape
// (\b \t \n \f \r, or \u with four uppercase hexadecimal digits, surrogate pairs above U+FFFF), so the
// output is pure ASCII.
enum class Escaping { Utf8, Ascii };

// An appender that writes one JSON text. Commas are placed by the writer; the caller pairs Begin/End
// and puts a Key before each value of an object.
//
// Numbers: integers in decimal; floats in the shortest form that reads back as the same value (1.0f is
// written "1", 0.1f "0.1", 1e20f "1e+20"); a NaN or infinity, which JSON cannot hold, is written null.
class Writer {
public:
    explicit Writer(Escaping escaping = Escaping::Utf8) : escaping_(escaping) {}

    Writer& BeginObject();
    Writer& EndObject();
    Writer& BeginArray();
    Writer& EndArray();
    Writer& Key(std::string_view key);

    Writer& String(std::string_view value);
    Writer& Int(int64_t value);
    Writer& Float(float value);
    Writer& Double(double value);
    Writer& Bool(bool value);
    Writer& Null();
    // Appends text that is already JSON, as one value.
    Writer& Raw(std::string_view json);

    void Reserve(size_t bytes) { out_.reserve(bytes); }
    const std::string& text() const { return out_; }
    std::string Take() { return std::move(out_); }
    Escaping escaping() const { return escaping_; }

    // Appends `value` as a quoted JSON string.
    static void AppendQuoted(std::string& out, std::string_view value, Escaping escaping);

private:
    void Separate() {
        if (needComma_) out_.push_back(',');
    }

    std::string out_;
    Escaping escaping_;
    bool needComma_ = false;
};

}  // namespace arcon::json
