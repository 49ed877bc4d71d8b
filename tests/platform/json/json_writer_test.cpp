/*
 * Pins the JSON text produced by the writer and the documents accepted by the parser. Text carries
 * a string through Write, WriteAscii and Read, while Quoted calls the escaping step alone, so a
 * failure can be placed in either layer. The writer tests go from escapes and invalid UTF-8 to
 * comma placement and non-finite numbers. The Value tests parse free-form documents, write them
 * back with ToJson and check how bad input is reported.
 */
#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace arcon::json {
namespace {

struct Text {
    std::string text;
    template <typename V>
    void VisitFields(V& v) {
        v("text", text);
    }
};

std::string Quoted(std::string_view s, Escaping e) {
    std::string out;
    Writer::AppendQuoted(out, s, e);
    return out;
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(Quoted("a\"b\\c/d", Escaping::Utf8), R"("a\"b\\c/d")");
    // The explicit length of 8 keeps the final NUL in the string; construction from a plain C
    // string would stop before it.
    EXPECT_EQ(Quoted(std::string("\b\t\n\f\r\x01\x1f\0", 8), Escaping::Utf8),
              R"("\b\t\n\f\r\u0001\u001F\u0000")");
    EXPECT_EQ(Quoted("Привет \xF0\x9F\x98\x80\x7f", Escaping::Utf8), "\"Привет \xF0\x9F\x98\x80\x7f\"");
}

TEST(JsonWriter, AsciiWriterEscapesEverythingOutsidePrintableAscii) {
    EXPECT_EQ(WriteAscii(Text{"Привет, мир"}),
              R"({"text":"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440"})");
    EXPECT_EQ(WriteAscii(Text{"ok \xF0\x9F\x98\x80!"}), R"({"text":"ok \uD83D\uDE00!"})");
    EXPECT_EQ(WriteAscii(Text{"\x7f\t\xC2\xA0~ "}), R"({"text":"\u007F\t\u00A0~ "})");
    EXPECT_EQ(WriteAscii(Text{"\xEF\xBF\xBF"}), R"({"text":"\uFFFF"})");
}

TEST(JsonWriter, AsciiOutputIsPureAsciiAndReadsBackToTheOriginal) {
    const std::string texts[] = {"Сжатие изображения...", "emoji \xF0\x9F\x8E\x89 and \xE2\x82\xAC",
                                 std::string("\0\x1f\x7f", 3), "\xF4\x8F\xBF\xBF"};
    for (const auto& t : texts) {
        std::string json = WriteAscii(Text{t});
        for (unsigned char c : json) ASSERT_TRUE(c >= 32 && c <= 126) << json;
        auto back = Read<Text>(json);
        ASSERT_TRUE(back) << json;
        EXPECT_EQ(back->text, t);
        EXPECT_EQ(Read<Text>(Write(Text{t}))->text, t);
    }
}

TEST(JsonWriter, InvalidUtf8BecomesTheReplacementCharacter) {
    // Each rejected byte gives one U+FFFD, and decoding resumes at the next byte. So the '(' after
    // the lone C3 survives, while the three bytes of the surrogate give three marks instead of
    // one.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xC3(b", "a\\uFFFD(b"},                             // truncated two-byte sequence
        {"\x80", "\\uFFFD"},                                   // stray continuation byte
        {"\xC0\xAF", "\\uFFFD\\uFFFD"},                        // overlong form of '/'
        {"\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},             // UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\\uFFFD\\uFFFD\\uFFFD\\uFFFD"},  // above U+10FFFF
        {"end\xE2\x82", "end\\uFFFD\\uFFFD"},                  // cut at the end
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Quoted(in, Escaping::Ascii), "\"" + out + "\"") << out;
        // The UTF-8 writer keeps its output valid too, so that it reads back.
        std::string utf8 = Write(Text{in});
        EXPECT_TRUE(Read<Text>(utf8)) << out;
    }
}

TEST(JsonWriter, AppenderPlacesCommas) {
    Writer w;
    w.BeginObject().Key("a").BeginArray().Int(1).Float(2.5f).Bool(false).Null().BeginObject().EndObject();
    w.EndArray().Key("b").String("x").Key("c").Raw(R"({"k":[]})").Key("d").Double(0.1).EndObject();
    // Commas depend on what came before at the same level: none after an opening bracket or a key,
    // one between siblings. Raw text counts as a value, so the key "d" after it still gets its
    // comma.
    EXPECT_EQ(w.text(), R"({"a":[1,2.5,false,null,{}],"b":"x","c":{"k":[]},"d":0.1})");
}

TEST(JsonWriter, NonFiniteNumbersAreWrittenAsNull) {
    Writer w;
    // JSON has no notation for infinity or NaN, so null keeps the array parseable and its element
    // count intact.
    w.BeginArray().Float(std::numeric_limits<float>::infinity()).Double(std::nan("")).EndArray();
    EXPECT_EQ(w.text(), "[null,null]");
}

TEST(JsonValue, ParsesAnyDocumentKeepingMemberOrder) {
    auto v = Parse(R"( {"z":1,"a":[true,null,-2,1.5,"s",{"n\u00e9":{}}],"m":18446744073709551615} )");
    ASSERT_TRUE(v) << v.error().message;
    ASSERT_TRUE(v->IsObject());
    const auto& o = v->AsObject();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].first, "z");
    EXPECT_EQ(o[1].first, "a");
    EXPECT_EQ(v->Find("z")->AsInt(), 1);
    const auto& a = v->Find("a")->AsArray();
    ASSERT_EQ(a.size(), 6u);
    EXPECT_TRUE(a[0].AsBool());
    EXPECT_TRUE(a[1].IsNull());
    EXPECT_EQ(a[2].AsInt(), -2);
    EXPECT_EQ(a[3].AsDouble(), 1.5);
    EXPECT_EQ(a[4].AsString(), "s");
    EXPECT_EQ(a[5].AsObject()[0].first, "né");
    EXPECT_EQ(v->Find("m")->type(), Value::Type::Double);
    EXPECT_EQ(v->Find("missing"), nullptr);
    // The member m is 2^64 - 1, too large for a signed 64-bit integer, so it is held as a double.
    // The nearest double is 2^64, which is why the last digits change from 615 to 616.
    EXPECT_EQ(ToJson(*v), R"({"z":1,"a":[true,null,-2,1.5,"s",{"né":{}}],"m":18446744073709551616})");
    EXPECT_EQ(ToJson(*v, Escaping::Ascii),
              R"({"z":1,"a":[true,null,-2,1.5,"s",{"n\u00E9":{}}],"m":18446744073709551616})");
}

TEST(JsonValue, DeepNestingIsAnErrorNotACrash) {
    // A parser that recursed without a limit could exhaust the stack here. The depth limit lies
    // somewhere from 500, which must still parse, to below 100000.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto v = Parse(deep);
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().message.find("deep"), std::string::npos) << v.error().message;
    EXPECT_TRUE(Parse(std::string(500, '[') + std::string(500, ']')));
}

TEST(JsonValue, ScalarDocumentsAndBadInput) {
    EXPECT_EQ(Parse("\"x\"")->AsString(), "x");
    EXPECT_EQ(Parse(" 12 ")->AsInt(), 12);
    EXPECT_TRUE(Parse("null")->IsNull());
    for (const char* bad :
         {"", "fail", "{", "[1,]", "{\"a\":1}}", "nul", "1 2", "{\"a\":tru}", "[\"\\u12\"]"}) {
        auto v = Parse(bad);
        EXPECT_FALSE(v) << bad;
        if (!v) {
            EXPECT_NE(v.error().message.find("invalid JSON"), std::string::npos) << v.error().message;
        }
    }
}

}  // namespace
}  // namespace arcon::json
