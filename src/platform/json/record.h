#pragma once

#include <string_view>

namespace arcon::json {

namespace detail {
// Accepts any field; used only to state the Record concept.
struct AnyFieldVisitor {
    template <typename T>
    void operator()(std::string_view, T&) {}
};
}  // namespace detail

// A record lists its fields once, in declaration order, through a visitor:
//
//     struct TargetInfo {
//         std::string name;
//         int city_id = 0;
//         template <typename V>
//         void VisitFields(V& v) {
//             v("name", name);
//             v("city_id", city_id);
//         }
//     };
//
// The names are the JSON keys. Readers and writers walk the same list, so key order and spelling
// cannot drift apart. Field names must be string literals (they are kept as views).
template <typename T>
concept Record = requires(T& t, detail::AnyFieldVisitor& v) {
    t.VisitFields(v);
};

}  // namespace arcon::json
