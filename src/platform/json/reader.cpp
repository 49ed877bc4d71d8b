/*
 * Turns values of a parsed simdjson DOM tree into typed fields and reports a mismatch as an error
 * that carries its path. ReadDocument parses the text, wraps the root in a ValueReader and hands
 * it to a callback, which walks down through the ForEach methods. Errors travel back up the same
 * way, gaining a path step from AtField or AtIndex. A Read assigns its output after the conversion
 * has succeeded, so a failed one leaves the target as it was.
 */
#include "platform/json/reader.h"

#include <cmath>
#include <cstring>
#include <string>

#include <simdjson.h>

#include "platform/json/json_document.h"

namespace arcon::json {

namespace dom = simdjson::dom;

namespace {

// The reader keeps its value as void*, which spares the header any simdjson type; the pointer must
// refer to a dom::element that is still alive.
dom::element& V(void* p) { return *static_cast<dom::element*>(p); }

Result<void> TypeError(dom::element& v, const char* expected) {
    // Null counts as success; the scalar and string readers return from here before assigning, so
    // the target keeps its value.
    if (v.is_null()) return {};
    return Fail(ErrorCode::Invalid, std::string("expected ") + expected);
}

Result<void> IntError(dom::element& v, const char* bits) {
    // Integers beyond 64 bits arrive as doubles.
    double d = 0;
    bool huge = v.get_double().get(d) == simdjson::SUCCESS && std::trunc(d) == d && std::fabs(d) >= 9.2e18;
    // The range test precedes the type test because 1e19 is a double too: being whole and past the
    // limit, it reports a range error, while 1.5 goes on to "expected an integer".
    if (v.is_uint64() || huge)
        return Fail(ErrorCode::Invalid, std::string("integer outside ") + bits + " bits");
    if (v.is_double()) return Fail(ErrorCode::Invalid, "expected an integer");
    return TypeError(v, "an integer");
}

}  // namespace

Result<void> ValueReader::Read(bool& out) {
    bool b;
    if (V(value_).get_bool().get(b)) return TypeError(V(value_), "true or false");
    out = b;
    return {};
}

Result<void> ValueReader::Read(int32_t& out) {
    int64_t i;
    if (V(value_).get_int64().get(i)) return IntError(V(value_), "32");
    // 3000000000 passes get_int64 but not this check; the bare cast would turn it into
    // -1294967296.
    if (i < INT32_MIN || i > INT32_MAX) return Fail(ErrorCode::Invalid, "integer outside 32 bits");
    out = static_cast<int32_t>(i);
    return {};
}

Result<void> ValueReader::Read(int64_t& out) {
    int64_t i;
    if (V(value_).get_int64().get(i)) return IntError(V(value_), "64");
    out = i;
    return {};
}

Result<void> ValueReader::Read(float& out) {
    double d;
    if (V(value_).get_double().get(d)) return TypeError(V(value_), "a number");
    float f = static_cast<float>(d);
    // 1e39 is finite as a double but becomes infinity as a float, whose largest value is about
    // 3.4e38.
    if (std::isinf(f)) return Fail(ErrorCode::Invalid, "number outside the 32-bit float range");
    out = f;
    return {};
}

Result<void> ValueReader::Read(double& out) {
    double d;
    if (V(value_).get_double().get(d)) return TypeError(V(value_), "a number");
    out = d;
    return {};
}

Result<void> ValueReader::Read(std::string& out) {
    std::string_view s;
    if (V(value_).get_string().get(s)) return TypeError(V(value_), "a string");
    // The view points into the parser's own string storage, so the text has to be copied out.
    out.assign(s);
    return {};
}

Result<void> ValueReader::Read(engine::Vector2& out) {
    engine::Vector2 v;
    auto r = ForEachField([&](std::string_view key, ValueReader& c) -> Result<void> {
        float* f = key == "x" ? &v.x : key == "y" ? &v.y : nullptr;
        if (!f) return {};
        // The key becomes part of the path, as in "field 'x': expected a number".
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
        // Unknown keys are skipped; a repeated key overwrites the component, so the last one wins.
        if (!f) return {};
        if (auto e = c.Read(*f); !e) return std::unexpected(detail::AtField(std::move(e.error()), key));
        return {};
    });
    if (!r) return r;
    out = v;
    return {};
}

bool ValueReader::IsNull() { return V(value_).is_null(); }

size_t ValueReader::ArraySize() {
    dom::array array;
    // Null and other types give 0 rather than an error. simdjson caps the stored count at
    // 16777215, so use it as a hint for reserving, not as a loop bound.
    if (V(value_).get_array().get(array)) return 0;
    return array.size();
}

Result<void> ValueReader::ForEachElementImpl(void* ctx, ElementFn fn) {
    dom::array array;
    if (V(value_).get_array().get(array)) return TypeError(V(value_), "an array");
    for (dom::element element : array) {
        // The reader points at the loop variable, so a callback must not keep it after returning.
        // The first error ends the walk.
        ValueReader r(&element);
        if (auto res = fn(ctx, r); !res) return res;
    }
    return {};
}

Result<void> ValueReader::ForEachFieldImpl(void* ctx, FieldFn fn) {
    dom::object object;
    if (V(value_).get_object().get(object)) return TypeError(V(value_), "an object");
    for (dom::key_value_pair member : object) {
        ValueReader r(&member.value);
        if (auto res = fn(ctx, member.key, r); !res) return res;
    }
    return {};
}

namespace detail {

namespace {

// Puts a key or an index in front of an error's field path, or starts the path when the message has none.
Error AtStep(Error e, std::string_view step) {
    constexpr std::string_view kPrefix = "field '";
    std::string_view m = e.message;
    std::string out;
    // Steps are added from the innermost outwards. "field 'c': m" with step "[2]" becomes "field
    // '[2].c': m", and with step "b" then "field 'b[2].c': m", with no dot before the bracket.
    if (m.starts_with(kPrefix)) {
        std::string_view rest = m.substr(kPrefix.size());
        out.append(kPrefix).append(step);
        if (!rest.starts_with('[')) out.push_back('.');
        out.append(rest);
    } else {
        out.append(kPrefix).append(step).append("': ").append(m);
    }
    e.message = std::move(out);
    return e;
}

}  // namespace

Error AtField(Error e, std::string_view key) { return AtStep(std::move(e), key); }

Error AtIndex(Error e, size_t index) { return AtStep(std::move(e), "[" + std::to_string(index) + "]"); }

Result<void> ReadDocument(std::string_view text, void* ctx, RootFn fn) {
    auto root = DocumentBuffer::ForThisThread().Parse(text);
    if (!root) return std::unexpected(std::move(root.error()));
    if (!root->is_object()) return Fail(ErrorCode::Invalid, "invalid JSON: not a JSON object");
    ValueReader r(&*root, true);
    // This prefix goes on last, outside the callback, since AtStep recognises a path only at the
    // very start of a message.
    if (auto res = fn(ctx, r); !res) return Fail(ErrorCode::Invalid, "invalid JSON: " + res.error().message);
    return {};
}

}  // namespace detail

}  // namespace arcon::json
