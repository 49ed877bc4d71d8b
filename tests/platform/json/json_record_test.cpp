/*
 * Checks that plain structs survive the trip to JSON text and back. A record names its fields in a
 * VisitFields template, and both Write and Read work through that one list, so keys and members
 * cannot drift apart between the two directions. The tests compare whole records with the
 * defaulted equality, then cover lenient input (null, absent, unknown and reordered keys) and
 * input that must be refused without touching the record.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/record_writer.h"

namespace arcon::json {
namespace {

struct Item {
    std::string name;
    int32_t count = 0;
    bool operator==(const Item&) const = default;
    template <typename V>
    void VisitFields(V& v) {
        v("name", name);
        v("count", count);
    }
};

// Brings together the kinds of field the tests need: scalars, vectors with named parts, a nested
// record, lists and an optional. The zero initialisers matter, because absent and null keys are
// expected to leave a record equal to Package{}.
struct Package {
    std::string target_id;
    int32_t size = 0;
    float scale = 0;
    bool active = false;
    engine::Vector2 position;
    engine::Vector3 rotation;
    Item main;
    std::vector<Item> items;
    std::vector<int32_t> ids;
    std::vector<std::string> links;
    std::optional<int32_t> limit;
    int64_t big = 0;
    bool operator==(const Package&) const = default;
    template <typename V>
    void VisitFields(V& v) {
        // The order of these calls is the order of the keys in the written text, so moving one
        // changes the output that kSampleJson expects.
        v("target_id", target_id);
        v("size", size);
        v("scale", scale);
        v("active", active);
        v("position", position);
        v("rotation", rotation);
        v("main", main);
        v("items", items);
        v("ids", ids);
        v("links", links);
        v("limit", limit);
        v("big", big);
    }
};

// Gives every field a non-default value, so a field lost in either direction breaks the
// comparison. A new field should be set here and added to kSampleJson as well.
Package Sample() {
    Package p;
    p.target_id = "t-1";
    p.size = -5;
    p.scale = 0.1f;
    p.active = true;
    p.position = {1.0f, -2.5f};
    p.rotation = {0.0f, 90.0f, 1e20f};
    p.main = {"Главная", 3};
    p.items = {{"a\"b", 1}, {"c\\d\n", 2}};
    // Ends with both limits of the 32-bit range. The lowest is built by subtraction because
    // 2147483648 does not fit an int literal.
    p.ids = {7, 8, 2147483647, -2147483647 - 1};
    p.links = {"https://x/y?z=1", ""};
    p.limit = 12;
    // The shift needs a 64-bit operand, as moving a 32-bit int by 40 is undefined. The value is
    // 1099511627776, well past 32 bits.
    p.big = 1LL << 40;
    return p;
}

// The exact text expected for Sample(): no spaces, non-ASCII letters left as they are, and quotes,
// backslashes and newlines escaped. The literals are raw, so the backslashes in them belong to the
// JSON.
constexpr const char* kSampleJson =
    R"({"target_id":"t-1","size":-5,"scale":0.1,"active":true,"position":{"x":1,"y":-2.5},)"
    R"("rotation":{"x":0,"y":90,"z":1e+20},"main":{"name":"Главная","count":3},)"
    R"("items":[{"name":"a\"b","count":1},{"name":"c\\d\n","count":2}],)"
    R"("ids":[7,8,2147483647,-2147483648],"links":["https://x/y?z=1",""],"limit":12,"big":1099511627776})";

TEST(JsonRecord, WritesKeysInDeclarationOrderAndReadsBack) {
    Package p = Sample();
    std::string text = Write(p);
    EXPECT_EQ(text, kSampleJson);
    auto back = Read<Package>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, p);
}

TEST(JsonRecord, EmptyOptionalIsNullAndNullLeavesZero) {
    Package p;
    std::string text = Write(p);
    EXPECT_NE(text.find(R"("limit":null)"), std::string::npos) << text;
    // Null is accepted for a number, a string, a list and a nested record alike, not just for the
    // optional.
    auto back = Read<Package>(R"({"limit":null,"size":null,"target_id":null,"items":null,"main":null})");
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, Package{});
}

TEST(JsonRecord, AbsentKeysStayZeroAndUnknownKeysAreIgnored) {
    // The unknown key comes first and holds nested values, so the reader has to step over all of
    // it to find the others. Inside rotation only y is given, and x and z stay zero.
    auto p = Read<Package>(R"({"zzz":{"deep":[1,{"x":[]}]},"size":4,"items":[{"count":9,"extra":"x"}],
        "rotation":{"y":2},"unknown":null, "target_id" : "abc"})");
    ASSERT_TRUE(p) << p.error().message;
    Package want;
    want.size = 4;
    want.items = {{"", 9}};
    want.rotation = {0, 2, 0};
    want.target_id = "abc";
    EXPECT_EQ(*p, want);
}

TEST(JsonRecord, KeysInAnyOrderAndEscapedKeys) {
    auto p = Read<Item>(R"({"count":5,"n\u0061me":"x\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->count, 5);
    EXPECT_EQ(p->name, "xé\xF0\x9F\x98\x80");
}

struct F {
    float f = 0;
    template <typename V>
    void VisitFields(V& v) {
        v("f", f);
    }
};

TEST(JsonRecord, FloatsUseTheShortestFormThatReadsBackTheSame) {
    // Includes the largest float, the smallest denormal and 2^24, which is written as a plain
    // integer.
    const std::pair<float, const char*> cases[] = {
        {1.0f, R"({"f":1})"},
        {0.1f, R"({"f":0.1})"},
        {-1.5f, R"({"f":-1.5})"},
        {3.4028235e38f, R"({"f":3.4028235e+38})"},
        {1e-45f, R"({"f":1e-45})"},
        {16777216.0f, R"({"f":16777216})"},
        {0.3333333f, R"({"f":0.3333333})"},
    };
    for (auto [value, json] : cases) {
        F f{value};
        EXPECT_EQ(Write(f), json);
        auto back = Read<F>(json);
        ASSERT_TRUE(back) << json;
        // Compares bits rather than values, since == would accept 0 for -0.
        EXPECT_EQ(std::bit_cast<uint32_t>(back->f), std::bit_cast<uint32_t>(value)) << json;
    }
    // An integer written by someone else reads as a float.
    auto i = Read<F>(R"({"f":3})");
    ASSERT_TRUE(i);
    EXPECT_EQ(i->f, 3.0f);
}

TEST(JsonRecord, BadInputIsAnErrorWithAMessageAndLeavesTheRecordUnchanged) {
    // Each text is paired with a part of the message it must produce. Field errors give the full
    // path, with list positions counted from zero, as in items[1].count. An integer just past 32
    // bits is blamed on its field, while one too long for 64 bits is reported as invalid JSON.
    const std::pair<const char*, const char*> cases[] = {
        {"fail", "invalid JSON"},
        {"", "empty"},
        {"  \n", "empty"},
        {"<html><body>502 Bad Gateway</body></html>", "invalid JSON"},
        {R"({"size":1} x)", "invalid JSON"},
        {R"({"size":1}{})", "invalid JSON"},
        {R"([{"size":1}])", "not a JSON object"},
        {R"("text")", "not a JSON object"},
        {"42", "not a JSON object"},
        {R"({"size":"5"})", "field 'size': expected an integer"},
        {R"({"size":2147483648})", "field 'size': integer outside 32 bits"},
        {R"({"size":-2147483649})", "field 'size': integer outside 32 bits"},
        {R"({"size":99999999999999999999})", "invalid JSON"},
        {R"({"size":1.5})", "field 'size': expected an integer"},
        {R"({"active":1})", "field 'active': expected true or false"},
        {R"({"scale":1e39})", "field 'scale': number outside the 32-bit float range"},
        {R"({"scale":"1"})", "field 'scale': expected a number"},
        {R"({"target_id":5})", "field 'target_id': expected a string"},
        {R"({"items":{}})", "field 'items': expected an array"},
        {R"({"items":[{"count":1},{"count":"x"}]})", "field 'items[1].count': expected an integer"},
        {R"({"main":{"name":[]}})", "field 'main.name': expected a string"},
        {R"({"position":{"x":true}})", "field 'position.x': expected a number"},
        {R"({"ids":[1,2,"3"]})", "field 'ids[2]': expected an integer"},
        {"{\"target_id\":\"\xC3\x28\"}", "UTF-8"},
        {R"({"size":1,})", "invalid JSON"},
        {R"({"size" 1})", "invalid JSON"},
        {R"({"target_id":"a\x"})", "invalid JSON"},
    };
    for (auto [text, message] : cases) {
        // Starts from a filled record so that a partial write would show. In the items[1].count
        // case the first item is valid, yet the old list must remain.
        Package p = Sample();
        auto r = Read(text, p);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().code, ErrorCode::Invalid);
        EXPECT_NE(r.error().message.find(message), std::string::npos) << text << " -> " << r.error().message;
        EXPECT_EQ(p, Sample()) << text;
    }
}

TEST(JsonRecord, EveryTruncationOfADocumentIsAnError) {
    const std::string text = kSampleJson;
    // Stops one short of the full length, because only the whole text is valid. The cuts also fall
    // inside escapes, numbers and two-byte letters.
    for (size_t n = 0; n < text.size(); ++n) {
        auto r = Read<Package>(std::string_view(text).substr(0, n));
        EXPECT_FALSE(r) << "prefix of " << n << " bytes was read";
    }
}

TEST(JsonRecord, NestedUnknownValuesAreSkippedAndTooDeepOnesRefused) {
    // The key after the 500 nested arrays proves that reading resumes at the right place once the
    // unknown value has been skipped.
    std::string nested = R"({"zzz":)" + std::string(500, '[') + std::string(500, ']') + R"(,"count":2})";
    auto item = Read<Item>(nested);
    ASSERT_TRUE(item) << item.error().message;
    EXPECT_EQ(item->count, 2);
    // Balanced brackets, so depth alone is the reason for the refusal.
    auto deep = Read<Item>(R"({"zzz":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().message.find("too deep"), std::string::npos) << deep.error().message;
    EXPECT_FALSE(Read<Item>(R"({"zzz":)" + std::string(100000, '[') + "}"));
}

struct Wide {
    // A record far beyond any fixed member limit.
    std::vector<int32_t> values = std::vector<int32_t>(100);
    template <typename V>
    void VisitFields(V& v) {
        // Built once for each visitor type and then reused: f0 to f99, matching the indices of
        // values.
        static const std::vector<std::string> names = [] {
            std::vector<std::string> n;
            for (int i = 0; i < 100; ++i) n.push_back("f" + std::to_string(i));
            return n;
        }();
        for (int i = 0; i < 100; ++i) v(names[i], values[i]);
    }
};

TEST(JsonRecord, ManyFieldsInReverseOrder) {
    std::string text = "{";
    // Writes f99 first and f0 last, each holding three times its index, so a field matched by
    // position instead of by name would get the wrong number. The closing brace replaces the comma
    // at i = 0.
    for (int i = 99; i >= 0; --i)
        text += "\"f" + std::to_string(i) + "\":" + std::to_string(i * 3) + (i ? "," : "}");
    auto w = Read<Wide>(text);
    ASSERT_TRUE(w) << w.error().message;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(w->values[i], i * 3);
    // Write puts the keys back in declaration order, so this second read covers the forward order
    // too.
    auto again = Read<Wide>(Write(*w));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->values, w->values);
}

}  // namespace
}  // namespace arcon::json
