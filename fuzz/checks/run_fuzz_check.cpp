/*
 * Turns a check's finding into a crash, and compares two JSON texts by parsing both and walking
 * their values in step. A text that does not parse equals nothing, not even itself, so a
 * comparison of written forms also fails on unreadable output.
 */
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "checks/fuzz_checks.h"
#include "platform/json/value.h"

namespace arcon::fuzz {

namespace {

bool SameValue(const json::Value& a, const json::Value& b) {
    // Comes before the type test so that numbers the parser may hold as different types still
    // compare by value, as 0 and 0.0 do.
    if (a.IsNumber() && b.IsNumber()) return a.AsDouble() == b.AsDouble();
    if (a.type() != b.type()) return false;
    if (a.IsArray()) {
        const auto &x = a.AsArray(), &y = b.AsArray();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!SameValue(x[i], y[i])) return false;
        return true;
    }
    if (a.IsObject()) {
        const auto &x = a.AsObject(), &y = b.AsObject();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].first != y[i].first || !SameValue(x[i].second, y[i].second)) return false;
        return true;
    }
    return a == b;
}

}  // namespace

bool SameJson(std::string_view a, std::string_view b) {
    auto x = json::Parse(a);
    auto y = json::Parse(b);
    return x && y && SameValue(*x, *y);
}

int RunFuzzCheck(std::string (*check)(Input), const uint8_t* data, size_t size) {
    const std::string finding = check(Input(data, size));
    if (!finding.empty()) {
        std::fprintf(stderr, "fuzz check failed: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace arcon::fuzz
