#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/math.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"

namespace arcon::json {

class Value;
void WriteValue(Writer& w, const Value& value);

namespace detail {
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <typename>
inline constexpr bool kAlwaysFalse = false;

struct FieldWriter {
    Writer& w;
    template <typename T>
    void operator()(std::string_view name, const T& field);
};
}  // namespace detail

// Writes one value of a record field: a nested record as an object with its keys in declaration order,
// a vector as an array, Vector2/Vector3 as {"x":..,"y":..[,"z":..]}, an empty optional as null. A shared
// value (std::shared_ptr) is written as what it points at; one that points at nothing is written as the
// zero value of its type, as a reader would find an absent field.
template <typename T>
void WriteValue(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.Bool(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.Float(v);
    } else if constexpr (std::is_same_v<T, double>) {
        w.Double(v);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(sizeof(T) < 8 || std::is_signed_v<T>, "64-bit unsigned fields are not supported");
        w.Int(static_cast<int64_t>(v));
    } else if constexpr (std::is_enum_v<T>) {
        w.Int(static_cast<int64_t>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.String(v);
    } else if constexpr (std::is_same_v<T, engine::Vector2>) {
        w.BeginObject().Key("x").Float(v.x).Key("y").Float(v.y).EndObject();
    } else if constexpr (std::is_same_v<T, engine::Vector3>) {
        w.BeginObject().Key("x").Float(v.x).Key("y").Float(v.y).Key("z").Float(v.z).EndObject();
    } else if constexpr (detail::IsVector<T>::value) {
        w.BeginArray();
        for (const auto& e : v) WriteValue(w, e);
        w.EndArray();
    } else if constexpr (detail::IsOptional<T>::value) {
        if (v)
            WriteValue(w, *v);
        else
            w.Null();
    } else if constexpr (detail::IsSharedPtr<T>::value) {
        if (v)
            WriteValue(w, *v);
        else
            WriteValue(w, std::remove_const_t<typename T::element_type>{});
    } else if constexpr (Record<T>) {
        w.BeginObject();
        detail::FieldWriter fw{w};
        // VisitFields is one list for reading and writing, hence not const; the writer only reads.
        const_cast<T&>(v).VisitFields(fw);
        w.EndObject();
    } else {
        static_assert(detail::kAlwaysFalse<T>, "type not supported in a JSON record");
    }
}

template <typename T>
void detail::FieldWriter::operator()(std::string_view name, const T& field) {
    w.Key(name);
    WriteValue(w, field);
}

// The record as one JSON object, keys in declaration order, UTF-8 kept.
namespace detail {
// The size of the last text written on this thread, to reserve room for the next one at once.
inline size_t& LastWriteSize() {
    thread_local size_t size = 0;
    return size;
}
template <Record R>
std::string WriteRecord(const R& record, Escaping escaping) {
    Writer w(escaping);
    w.Reserve(LastWriteSize() + LastWriteSize() / 8);
    WriteValue(w, record);
    LastWriteSize() = w.text().size();
    return w.Take();
}
}  // namespace detail

template <Record R>
std::string Write(const R& record) {
    return detail::WriteRecord(record, Escaping::Utf8);
}

// The same, but pure ASCII: every character outside 32..126 as an escape.
template <Record R>
std::string WriteAscii(const R& record) {
    return detail::WriteRecord(record, Escaping::Ascii);
}

}  // namespace arcon::json
