#include "platform/json/reader.h"

#include <cmath>
#include <cstring>
#include <string>

#include <simdjson.h>

#include "platform/json/json_document.h"

namespace arcon::json {

namespace od = simdjson::ondemand;

namespace {

od::value& V(void* p) { return *static_cast<od::value*>(p); }

Result<void> TypeError(od::value& v, simdjson::error_code err, const char* expected) {
    if (err == simdjson::INCORRECT_TYPE) {
        bool isNull = false;
        if (v.is_null().get(isNull) == simdjson::SUCCESS && isNull) return {};
        return Fail(ErrorCode::Invalid, std::string("expected ") + expected);
    }
    return Fail(ErrorCode::Invalid, simdjson::error_message(err));
}

Result<void> IntError(od::value& v, simdjson::error_code err, const char* bits) {
    if (err == simdjson::NUMBER_OUT_OF_RANGE)
        return Fail(ErrorCode::Invalid, std::string("integer outside ") + bits + " bits");
    if (err == simdjson::INCORRECT_TYPE || err == simdjson::NUMBER_ERROR) {
        od::json_type type;
        if (v.type().get(type) == simdjson::SUCCESS && type == od::json_type::number) {
            // Digits alone are an integer too large for 64 bits; otherwise a fraction or an exponent.
            std::string_view token = v.raw_json_token();
            size_t i = token.starts_with('-') ? 1 : 0;
            while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
            bool fraction = i < token.size() && (token[i] == '.' || token[i] == 'e' || token[i] == 'E');
            return Fail(ErrorCode::Invalid, fraction ? std::string("expected an integer")
                                                     : std::string("integer outside ") + bits + " bits");
        }
    }
    return TypeError(v, err, "an integer");
}

// The text of a key as written. Keys without escapes (nearly all) need no copy.
Result<std::string_view> KeyOf(od::field& f) {
    const char* raw = f.key().raw();
    size_t n = 0;
    bool escaped = false;
    // The document's strings are closed (checked when it was indexed), so the scan ends.
    while (raw[n] != '"') {
        if (raw[n] == '\\') {
            escaped = true;
            n += 2;
        } else {
            ++n;
        }
    }
    if (!escaped) return std::string_view(raw, n);
    std::string_view key;
    if (auto err = f.unescaped_key().get(key)) return Fail(ErrorCode::Invalid, simdjson::error_message(err));
    return key;
}

}  // namespace

Result<void> ValueReader::Read(bool& out) {
    bool b;
    if (auto err = V(value_).get_bool().get(b)) return TypeError(V(value_), err, "true or false");
    out = b;
    return {};
}

Result<void> ValueReader::Read(int32_t& out) {
    int64_t i;
    if (auto err = V(value_).get_int64().get(i)) return IntError(V(value_), err, "32");
    if (i < INT32_MIN || i > INT32_MAX) return Fail(ErrorCode::Invalid, "integer outside 32 bits");
    out = static_cast<int32_t>(i);
    return {};
}

Result<void> ValueReader::Read(int64_t& out) {
    int64_t i;
    if (auto err = V(value_).get_int64().get(i)) return IntError(V(value_), err, "64");
    out = i;
    return {};
}

Result<void> ValueReader::Read(float& out) {
    double d;
    if (auto err = V(value_).get_double().get(d)) return TypeError(V(value_), err, "a number");
    float f = static_cast<float>(d);
    if (std::isinf(f)) return Fail(ErrorCode::Invalid, "number outside the 32-bit float range");
    out = f;
    return {};
}

Result<void> ValueReader::Read(double& out) {
    double d;
    if (auto err = V(value_).get_double().get(d)) return TypeError(V(value_), err, "a number");
    out = d;
    return {};
}

Result<void> ValueReader::Read(std::string& out) {
    std::string_view s;
    if (auto err = V(value_).get_string().get(s)) return TypeError(V(value_), err, "a string");
    out.assign(s);
    return {};
}

Result<void> ValueReader::Read(engine::Vector2& out) {
    engine::Vector2 v;
    auto r = ForEachField([&](std::string_view key, ValueReader& c) -> Result<void> {
        float* f = key == "x" ? &v.x : key == "y" ? &v.y : nullptr;
        if (!f) return {};
        if (auto e = c.Read(*f); !e) return std::unexpected(detail::AtField(std::move(e.error()), key));
        return {};
    });
    if (!r) return r;
    out = v;
    return {};
}

Result<void> ValueReader::Read(engine::Vector3& out) {
    engine::Vector3 v;
    auto r = ForEachField([&](std::string_view key, ValueReader& c) -> Result<void> {
        float* f = key == "x" ? &v.x : key == "y" ? &v.y : key == "z" ? &v.z : nullptr;
        if (!f) return {};
        if (auto e = c.Read(*f); !e) return std::unexpected(detail::AtField(std::move(e.error()), key));
        return {};
    });
    if (!r) return r;
    out = v;
    return {};
}

bool ValueReader::IsNull() {
    if (root_) return false;
    bool isNull = false;
    return V(value_).is_null().get(isNull) == simdjson::SUCCESS && isNull;
}

Result<void> ValueReader::ForEachElementImpl(void* ctx, ElementFn fn) {
    od::array array;
    if (auto err = V(value_).get_array().get(array)) return TypeError(V(value_), err, "an array");
    size_t index = 0;
    for (auto element : array) {
        od::value v;
        if (auto err = std::move(element).get(v))
            return std::unexpected(
                detail::AtIndex(Error(ErrorCode::Invalid, simdjson::error_message(err)), index));
        ValueReader r(&v);
        if (auto res = fn(ctx, r); !res) return res;
        ++index;
    }
    return {};
}

Result<void> ValueReader::ForEachFieldImpl(void* ctx, FieldFn fn) {
    od::object object;
    if (auto err = V(value_).get_object().get(object)) return TypeError(V(value_), err, "an object");
    for (auto member : object) {
        od::field f;
        if (auto err = std::move(member).get(f))
            return Fail(ErrorCode::Invalid, simdjson::error_message(err));
        auto key = KeyOf(f);
        if (!key) return std::unexpected(std::move(key.error()));
        ValueReader r(&f.value());
        if (auto res = fn(ctx, *key, r); !res) return res;
    }
    return {};
}

namespace detail {

Error AtField(Error e, std::string_view key) {
    constexpr std::string_view kPrefix = "field '";
    std::string_view m = e.message;
    std::string out;
    if (m.starts_with(kPrefix)) {
        std::string_view rest = m.substr(kPrefix.size());
        out.append(kPrefix).append(key);
        if (!rest.starts_with('[')) out.push_back('.');
        out.append(rest);
    } else {
        out.append(kPrefix).append(key).append("': ").append(m);
    }
    e.message = std::move(out);
    return e;
}

Error AtIndex(Error e, size_t index) {
    constexpr std::string_view kPrefix = "field '";
    std::string_view m = e.message;
    std::string at = "[" + std::to_string(index) + "]";
    std::string out;
    if (m.starts_with(kPrefix)) {
        std::string_view rest = m.substr(kPrefix.size());
        out.append(kPrefix).append(at);
        if (!rest.starts_with('[')) out.push_back('.');
        out.append(rest);
    } else {
        out.append(kPrefix).append(at).append("': ").append(m);
    }
    e.message = std::move(out);
    return e;
}

Result<void> ReadDocument(std::string_view text, void* ctx, RootFn fn) {
    DocumentBuffer& buffer = DocumentBuffer::ForThisThread();
    auto doc = buffer.Iterate(text);
    if (!doc) return std::unexpected(std::move(doc.error()));
    od::document& d = **doc;
    od::json_type type;
    if (auto err = d.type().get(type)) return Fail(ErrorCode::Invalid, InvalidJson(err));
    if (type != od::json_type::object) return Fail(ErrorCode::Invalid, "invalid JSON: not a JSON object");
    od::value root;
    if (auto err = d.get_value().get(root)) return Fail(ErrorCode::Invalid, InvalidJson(err));
    ValueReader r(&root, true);
    if (auto res = fn(ctx, r); !res) return Fail(ErrorCode::Invalid, "invalid JSON: " + res.error().message);
    if (!AtEnd(d)) return Fail(ErrorCode::Invalid, "invalid JSON: text after the JSON object");
    return {};
}

}  // namespace detail

}  // namespace arcon::json
