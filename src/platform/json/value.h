#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "platform/json/writer.h"

namespace arcon::json {

// A JSON value of any shape, for documents that do not map onto a record (request bodies checked for
// unknown keys, say). Object members keep their document order. Integers that fit 64 bits stay exact;
// other numbers are doubles.
class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };
    using Array = std::vector<Value>;
    using Member = std::pair<std::string, Value>;
    using Object = std::vector<Member>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int v) : data_(static_cast<int64_t>(v)) {}
    Value(int64_t v) : data_(v) {}
    Value(double v) : data_(v) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Type type() const { return static_cast<Type>(data_.index()); }
    bool IsNull() const { return type() == Type::Null; }
    bool IsBool() const { return type() == Type::Bool; }
    bool IsInt() const { return type() == Type::Int; }
    bool IsNumber() const { return type() == Type::Int || type() == Type::Double; }
    bool IsString() const { return type() == Type::String; }
    bool IsArray() const { return type() == Type::Array; }
    bool IsObject() const { return type() == Type::Object; }

    // The value, or the fallback when the value has another type.
    bool AsBool(bool fallback = false) const;
    int64_t AsInt(int64_t fallback = 0) const;
    double AsDouble(double fallback = 0) const;  // an Int converts
    const std::string& AsString() const;         // the empty text for other types
    const Array& AsArray() const;                // empty for other types
    const Object& AsObject() const;              // empty for other types
    Array& MutableArray();                       // makes the value an empty array when it is not one
    Object& MutableObject();                     // makes the value an empty object when it is not one

    // The first member with the key, or null when there is none (or this is not an object).
    const Value* Find(std::string_view key) const;
    // Appends a member (objects) or an element (arrays); the value becomes one when it is null.
    Value& Set(std::string key, Value value);
    Value& Append(Value value);

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Array, Object> data_;
};

// Parses one JSON text (any value at the top) with nothing after it.
Result<Value> Parse(std::string_view text);
// Writes a value; objects keep their member order.
void WriteValue(Writer& w, const Value& value);
std::string ToJson(const Value& value, Escaping escaping = Escaping::Utf8);

}  // namespace arcon::json
