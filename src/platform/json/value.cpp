/*
 * Holds any JSON value as a tree that owns its data, and converts between that tree and text.
 * Parse lets simdjson build its DOM and Convert copies it recursively into Value nodes; WriteValue
 * walks the nodes back out through a Writer. The const accessors do not fail on a type mismatch
 * but give a fallback or a shared empty object, whereas the mutable ones replace the content with
 * an empty container.
 */
#include "platform/json/value.h"

#include "platform/json/json_document.h"

namespace arcon::json {

bool Value::AsBool(bool fallback) const {
    const bool* b = std::get_if<bool>(&data_);
    return b ? *b : fallback;
}

int64_t Value::AsInt(int64_t fallback) const {
    // A Double is not converted: Value(2.0).AsInt(7) gives 7.
    const int64_t* i = std::get_if<int64_t>(&data_);
    return i ? *i : fallback;
}

double Value::AsDouble(double fallback) const {
    if (const double* d = std::get_if<double>(&data_)) return *d;
    // Integers beyond 2^53 in magnitude may be rounded here.
    if (const int64_t* i = std::get_if<int64_t>(&data_)) return static_cast<double>(*i);
    return fallback;
}

const std::string& Value::AsString() const {
    // The result is a reference, so the empty text must outlive the call; being static and const,
    // it can be shared by all callers.
    static const std::string kEmpty;
    const std::string* s = std::get_if<std::string>(&data_);
    return s ? *s : kEmpty;
}

const Value::Array& Value::AsArray() const {
    static const Array kEmpty;
    const Array* a = std::get_if<Array>(&data_);
    return a ? *a : kEmpty;
}

const Value::Object& Value::AsObject() const {
    static const Object kEmpty;
    const Object* o = std::get_if<Object>(&data_);
    return o ? *o : kEmpty;
}

Value::Array& Value::MutableArray() {
    // Content of another type is discarded, not wrapped: appending to a string value loses the
    // string.
    if (!IsArray()) data_ = Array{};
    return std::get<Array>(data_);
}

Value::Object& Value::MutableObject() {
    if (!IsObject()) data_ = Object{};
    return std::get<Object>(data_);
}

const Value* Value::Find(std::string_view key) const {
    // A linear search in document order. The pointer refers into the member list, so adding a
    // member may invalidate it.
    for (const auto& [k, v] : AsObject())
        if (k == key) return &v;
    return nullptr;
}

Value& Value::Set(std::string key, Value value) {
    auto& o = MutableObject();
    // No lookup for an existing key takes place: setting "a" to 1 and then to 2 keeps both
    // members, and Find returns the 1. The returned reference holds until the list next grows.
    o.emplace_back(std::move(key), std::move(value));
    return o.back().second;
}

Value& Value::Append(Value value) {
    auto& a = MutableArray();
    a.push_back(std::move(value));
    return a.back();
}

namespace {

Value Convert(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    // The type tag selects the matching getter, which is what makes value_unsafe valid in the
    // cases below.
    switch (e.type()) {
        case element_type::OBJECT: {
            Value out{Value::Object{}};
            auto& members = out.MutableObject();
            simdjson::dom::object object = e.get_object().value_unsafe();
            members.reserve(object.size());
            for (simdjson::dom::key_value_pair member : object)
                members.emplace_back(std::string(member.key), Convert(member.value));
            return out;
        }
        case element_type::ARRAY: {
            Value out{Value::Array{}};
            auto& items = out.MutableArray();
            simdjson::dom::array array = e.get_array().value_unsafe();
            for (simdjson::dom::element item : array) items.push_back(Convert(item));
            return out;
        }
        case element_type::INT64:
            return Value(e.get_int64().value_unsafe());
        case element_type::UINT64:
            // These lie above the int64_t range, so they become doubles and may lose digits:
            // 18446744073709551615 turns into 18446744073709551616.
            return Value(static_cast<double>(e.get_uint64().value_unsafe()));
        case element_type::DOUBLE:
            return Value(e.get_double().value_unsafe());
        case element_type::STRING:
            return Value(std::string(e.get_string().value_unsafe()));
        case element_type::BOOL:
            return Value(e.get_bool().value_unsafe());
        case element_type::NULL_VALUE:
            return Value();
    }
    return Value();
}

}  // namespace

Result<Value> Parse(std::string_view text) {
    // simdjson refuses documents nested deeper than 1024 levels, which bounds the recursion here.
    auto root = DocumentBuffer::ForThisThread().Parse(text);
    if (!root) return std::unexpected(std::move(root.error()));
    // Conversion happens before returning, so the caller gets a tree of its own rather than a view
    // of this thread's document buffer.
    return Convert(*root);
}

void WriteValue(Writer& w, const Value& value) {
    // type() is the variant's index cast to Type, so the enumerators and the variant's
    // alternatives must stay in the same order.
    switch (value.type()) {
        case Value::Type::Null:
            w.Null();
            break;
        case Value::Type::Bool:
            w.Bool(value.AsBool());
            break;
        case Value::Type::Int:
            w.Int(value.AsInt());
            break;
        case Value::Type::Double:
            // A whole double is written without a fraction, so 5.0 becomes 5 and parses back as an
            // Int; infinities and NaN are written as null.
            w.Double(value.AsDouble());
            break;
        case Value::Type::String:
            w.String(value.AsString());
            break;
        case Value::Type::Array:
            w.BeginArray();
            for (const auto& e : value.AsArray()) WriteValue(w, e);
            w.EndArray();
            break;
        case Value::Type::Object:
            w.BeginObject();
            for (const auto& [k, v] : value.AsObject()) {
                // The key comes first, as Key also writes the comma and colon and clears the comma
                // flag for the value that follows.
                w.Key(k);
                WriteValue(w, v);
            }
            w.EndObject();
            break;
    }
}

std::string ToJson(const Value& value, Escaping escaping) {
    Writer w(escaping);
    WriteValue(w, value);
    return w.Take();
}

}  // namespace arcon::json
