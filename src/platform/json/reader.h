#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/engine/math.h"
#include "platform/json/record.h"
#include "platform/json/record_writer.h"

namespace arcon::json {

// One value of the document being read. Each value can be read once, in document order; values that
// are not read are skipped. Reading a value of the wrong type is an error; null reads as "leave the
// field as it is" (a record being read starts from its zero value).
class ValueReader {
public:
    explicit ValueReader(void* value, bool root = false) : value_(value), root_(root) {}

    Result<void> Read(bool& out);
    Result<void> Read(int32_t& out);
    Result<void> Read(int64_t& out);
    Result<void> Read(float& out);
    Result<void> Read(double& out);
    Result<void> Read(std::string& out);
    Result<void> Read(engine::Vector2& out);
    Result<void> Read(engine::Vector3& out);
    // True (and the value consumed) when the value is null.
    bool IsNull();
    // The number of elements when the value is an array, else 0 (used to reserve room).
    size_t ArraySize();

    // Calls f(ValueReader&) for each element of an array.
    template <typename F>
    Result<void> ForEachElement(F&& f) {
        return ForEachElementImpl(&f, [](void* ctx, ValueReader& r) { return (*static_cast<F*>(ctx))(r); });
    }
    // Calls f(std::string_view key, ValueReader&) for each member of an object, in document order.
    template <typename F>
    Result<void> ForEachField(F&& f) {
        return ForEachFieldImpl(&f, [](void* ctx, std::string_view key, ValueReader& r) {
            return (*static_cast<F*>(ctx))(key, r);
        });
    }

private:
    using ElementFn = Result<void> (*)(void*, ValueReader&);
    using FieldFn = Result<void> (*)(void*, std::string_view, ValueReader&);
    Result<void> ForEachElementImpl(void* ctx, ElementFn fn);
    Result<void> ForEachFieldImpl(void* ctx, FieldFn fn);

    void* value_;  // the simdjson On-Demand value
    bool root_;    // the top object of the document, which is known not to be null
};

namespace detail {

using RootFn = Result<void> (*)(void*, ValueReader&);
// Parses `text`, requires one JSON object with nothing after it, and hands its value to fn.
Result<void> ReadDocument(std::string_view text, void* ctx, RootFn fn);

// The field names of a record type, gathered once from a zero-valued instance.
struct FieldTable {
    std::vector<std::string_view> names;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    // Keys usually come in declaration order, so the field after the last one matched is tried first.
    size_t Find(std::string_view key, size_t expected) const {
        if (expected < names.size() && names[expected] == key) return expected;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == key) return i;
        return kNone;
    }
};

struct NameCollector {
    std::vector<std::string_view>& names;
    template <typename T>
    void operator()(std::string_view name, T&) {
        names.push_back(name);
    }
};

template <Record R>
const FieldTable& FieldTableFor() {
    static const FieldTable kTable = [] {
        FieldTable t;
        R probe{};
        NameCollector c{t.names};
        probe.VisitFields(c);
        return t;
    }();
    return kTable;
}

template <typename T>
Result<void> ReadInto(ValueReader& in, T& out);

// Reads the index-th field of a record and nothing else.
struct FieldAt {
    size_t index;
    ValueReader& in;
    size_t at = 0;
    Result<void> result;
    template <typename T>
    void operator()(std::string_view, T& field) {
        if (at++ == index) result = ReadInto(in, field);
    }
};

// Prefixes an error with the place it happened: field 'a.b[2].c'.
Error AtField(Error e, std::string_view key);
Error AtIndex(Error e, size_t index);

template <typename T>
Result<void> ReadInto(ValueReader& in, T& out) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                  std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, engine::Vector2> || std::is_same_v<T, engine::Vector3>) {
        return in.Read(out);
    } else if constexpr (std::is_enum_v<T>) {
        int64_t v = 0;
        if (auto r = in.Read(v); !r) return r;
        using U = std::underlying_type_t<T>;
        if (v < static_cast<int64_t>(std::numeric_limits<U>::min()) ||
            static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<U>::max()))
            return Fail(ErrorCode::Invalid, "integer out of range");
        out = static_cast<T>(v);
        return {};
    } else if constexpr (IsVector<T>::value) {
        if (in.IsNull()) return {};
        T items;
        items.reserve(in.ArraySize());
        size_t index = 0;
        auto r = in.ForEachElement([&](ValueReader& e) -> Result<void> {
            items.emplace_back();
            if (auto er = ReadInto(e, items.back()); !er) return std::unexpected(AtIndex(er.error(), index));
            ++index;
            return {};
        });
        if (!r) return r;
        out = std::move(items);
        return {};
    } else if constexpr (IsOptional<T>::value) {
        if (in.IsNull()) {
            out.reset();
            return {};
        }
        typename T::value_type v{};
        if (auto r = ReadInto(in, v); !r) return r;
        out = std::move(v);
        return {};
    } else if constexpr (IsSharedPtr<T>::value) {
        // A fresh value, so that reading never changes what other holders of the old one see.
        if (in.IsNull()) return {};
        auto v = std::make_shared<std::remove_const_t<typename T::element_type>>();
        if (auto r = ReadInto(in, *v); !r) return r;
        out = std::move(v);
        return {};
    } else if constexpr (Record<T>) {
        if (in.IsNull()) return {};
        const FieldTable& table = FieldTableFor<T>();
        size_t expected = 0;
        return in.ForEachField([&](std::string_view key, ValueReader& v) -> Result<void> {
            size_t index = table.Find(key, expected);
            if (index == FieldTable::kNone) return {};
            expected = index + 1;
            FieldAt visitor{index, v, 0, {}};
            out.VisitFields(visitor);
            if (!visitor.result) return std::unexpected(AtField(std::move(visitor.result.error()), key));
            return {};
        });
    } else {
        static_assert(kAlwaysFalse<T>, "type not supported in a JSON record");
    }
}

}  // namespace detail

// Reads one JSON object into a record by field name. Keys the record lacks are ignored; absent keys
// leave their field at its zero value. Text that is not one JSON object, a value of the wrong type or an
// integer out of range is an error, and `out` is then left unchanged.
template <Record R>
Result<void> Read(std::string_view text, R& out) {
    R record{};
    auto fill = [&](ValueReader& root) { return detail::ReadInto(root, record); };
    auto r = detail::ReadDocument(
        text, &fill, [](void* ctx, ValueReader& root) { return (*static_cast<decltype(fill)*>(ctx))(root); });
    if (!r) return r;
    out = std::move(record);
    return {};
}

template <Record R>
Result<R> Read(std::string_view text) {
    R record{};
    if (auto r = Read(text, record); !r) return std::unexpected(std::move(r.error()));
    return record;
}

}  // namespace arcon::json
