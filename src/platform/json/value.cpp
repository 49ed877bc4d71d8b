#include "platform/json/value.h"

#include "platform/json/json_document.h"

namespace arcon::json {

namespace od = simdjson::ondemand;

bool Value::AsBool(bool fallback) const {
    const bool* b = std::get_if<bool>(&data_);
    return b ? *b : fallback;
}

int64_t Value::AsInt(int64_t fallback) const {
    const int64_t* i = std::get_if<int64_t>(&data_);
    return i ? *i : fallback;
}

double Value::AsDouble(double fallback) const {
    if (const double* d = std::get_if<double>(&data_)) return *d;
    if (const int64_t* i = std::get_if<int64_t>(&data_)) return static_cast<double>(*i);
    return fallback;
}

const std::string& Value::AsString() const {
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
    if (!IsArray()) data_ = Array{};
    return std::get<Array>(data_);
}

Value::Object& Value::MutableObject() {
    if (!IsObject()) data_ = Object{};
    return std::get<Object>(data_);
}

const Value* Value::Find(std::string_view key) const {
    for (const auto& [k, v] : AsObject())
        if (k == key) return &v;
    return nullptr;
}

Value& Value::Set(std::string key, Value value) {
    auto& o = MutableObject();
    o.emplace_back(std::move(key), std::move(value));
    return o.back().second;
}

Value& Value::Append(Value value) {
    auto& a = MutableArray();
    a.push_back(std::move(value));
    return a.back();
}

namespace {

Result<Value> Fault(simdjson::error_code err) { return Fail(ErrorCode::Invalid, InvalidJson(err)); }

Result<Value> Convert(od::value& v, int depth);

// Deeper documents are refused rather than risk the stack in the recursive conversion.
constexpr int kMaxDepth = 1000;

Result<Value> ConvertNumber(od::number_type kind, auto& source) {
    if (kind == od::number_type::signed_integer) {
        int64_t i;
        if (auto err = source.get_int64().get(i)) return Fault(err);
        return Value(i);
    }
    double d;
    if (auto err = source.get_double().get(d)) return Fault(err);
    return Value(d);
}

Result<Value> Convert(od::value& v, int depth) {
    if (depth > kMaxDepth) return Fail(ErrorCode::Invalid, "invalid JSON: nesting too deep");
    od::json_type type;
    if (auto err = v.type().get(type)) return Fault(err);
    switch (type) {
        case od::json_type::object: {
            od::object object;
            if (auto err = v.get_object().get(object)) return Fault(err);
            Value out{Value::Object{}};
            for (auto member : object) {
                od::field f;
                if (auto err = std::move(member).get(f)) return Fault(err);
                std::string_view key;
                if (auto err = f.unescaped_key().get(key)) return Fault(err);
                std::string k(key);
                auto child = Convert(f.value(), depth + 1);
                if (!child) return child;
                out.Set(std::move(k), std::move(*child));
            }
            return out;
        }
        case od::json_type::array: {
            od::array array;
            if (auto err = v.get_array().get(array)) return Fault(err);
            Value out{Value::Array{}};
            for (auto element : array) {
                od::value e;
                if (auto err = std::move(element).get(e)) return Fault(err);
                auto child = Convert(e, depth + 1);
                if (!child) return child;
                out.Append(std::move(*child));
            }
            return out;
        }
        case od::json_type::number: {
            od::number_type kind;
            if (auto err = v.get_number_type().get(kind)) return Fault(err);
            return ConvertNumber(kind, v);
        }
        case od::json_type::string: {
            std::string_view s;
            if (auto err = v.get_string().get(s)) return Fault(err);
            return Value(std::string(s));
        }
        case od::json_type::boolean: {
            bool b;
            if (auto err = v.get_bool().get(b)) return Fault(err);
            return Value(b);
        }
        case od::json_type::null: {
            bool isNull = false;
            if (auto err = v.is_null().get(isNull)) return Fault(err);
            if (!isNull) return Fault(simdjson::N_ATOM_ERROR);
            return Value();
        }
    }
    return Fault(simdjson::TAPE_ERROR);
}

Result<Value> ConvertRoot(od::document& d) {
    od::json_type type;
    if (auto err = d.type().get(type)) return Fault(err);
    switch (type) {
        case od::json_type::object:
        case od::json_type::array: {
            od::value v;
            if (auto err = d.get_value().get(v)) return Fault(err);
            return Convert(v, 1);
        }
        case od::json_type::number: {
            od::number_type kind;
            if (auto err = d.get_number_type().get(kind)) return Fault(err);
            return ConvertNumber(kind, d);
        }
        case od::json_type::string: {
            std::string_view s;
            if (auto err = d.get_string().get(s)) return Fault(err);
            return Value(std::string(s));
        }
        case od::json_type::boolean: {
            bool b;
            if (auto err = d.get_bool().get(b)) return Fault(err);
            return Value(b);
        }
        case od::json_type::null: {
            bool isNull = false;
            if (auto err = d.is_null().get(isNull)) return Fault(err);
            if (!isNull) return Fault(simdjson::N_ATOM_ERROR);
            return Value();
        }
    }
    return Fault(simdjson::TAPE_ERROR);
}

}  // namespace

Result<Value> Parse(std::string_view text) {
    auto doc = DocumentBuffer::ForThisThread().Iterate(text);
    if (!doc) return std::unexpected(std::move(doc.error()));
    od::document& d = **doc;
    auto value = ConvertRoot(d);
    if (!value) return value;
    if (!AtEnd(d)) return Fail(ErrorCode::Invalid, "invalid JSON: text after the JSON value");
    return value;
}

void WriteValue(Writer& w, const Value& value) {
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
