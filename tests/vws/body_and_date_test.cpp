/*
 * Pins the texts exchanged with the target service, in both directions. Two parameterized suites
 * run tables of rows through BuildTargetUpdateBody and RewriteUploadDate, and two plain tests
 * cover reading ids from a listing and writing a JsonPost. Bodies are compared as whole strings,
 * so key order, number format and escaping are part of the contract. Rows and tests share no state
 * and may run in any order.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/record_writer.h"
#include "vws/json_post.h"
#include "vws/target_update_body.h"
#include "vws/upload_date.h"
#include "vws/vuforia_tools.h"

namespace arcon::vws {
namespace {

// One row of the body table. An optional that is nullopt must leave its key out, while width and
// active have no absent state and so appear in every expected body. The label becomes part of the
// test name, so it has to be unique and made of letters, digits or underscores.
struct BodyCase {
    const char* label;
    std::optional<std::string> name;
    float width;
    std::optional<std::string> image;
    bool active;
    std::optional<std::string> metadata;
    const char* expected;
};

class TargetUpdateBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(TargetUpdateBodyTest, ConcatenatesTheFragmentsOfThePresentMembers) {
    const BodyCase& c = GetParam();
    EXPECT_EQ(BuildTargetUpdateBody(c.name, c.width, c.image, c.active, c.metadata), c.expected);
}

// Key order is name, width, image, active_flag, application_metadata, whichever are present. Whole
// widths lose their fraction: 1.0f gives 1, while 0.5f stays 0.5. The expected texts are raw
// literals, so \n there is a backslash and an n, the escaped form of the real line feed in the
// input.
INSTANTIATE_TEST_SUITE_P(
    Fragments, TargetUpdateBodyTest,
    ::testing::Values(
        BodyCase{"WidthAndActiveOnly", std::nullopt, 0.5f, std::nullopt, false, std::nullopt,
                 R"({"width":0.5,"active_flag":false})"},
        BodyCase{"NameWidthActive", "Poster", 1.0f, std::nullopt, true, std::nullopt,
                 R"({"name":"Poster","width":1,"active_flag":true})"},
        BodyCase{"MetadataWithoutPicture", std::nullopt, 2.0f, std::nullopt, true,
                 "bWV0YQ==", R"({"width":2,"active_flag":true,"application_metadata":"bWV0YQ=="})"},
        BodyCase{"Everything", "A", 1.0f, "AAAA", false, "m",
                 R"({"name":"A","width":1,"image":"AAAA","active_flag":false,"application_metadata":"m"})"},
        BodyCase{"NameWithQuoteBackslashAndControl", "say \"hi\"\\\n", 1.0f, std::nullopt, true, std::nullopt,
                 R"({"name":"say \"hi\"\\\n","width":1,"active_flag":true})"},
        BodyCase{"CyrillicIsEscapedToAscii", "Афиша", 1.0f, std::nullopt, true, std::nullopt,
                 R"({"name":"\u0410\u0444\u0438\u0448\u0430","width":1,"active_flag":true})"},
        BodyCase{"EmptyTextsCountAsPresent", "", 1.0f, std::nullopt, true, "",
                 R"({"name":"","width":1,"active_flag":true,"application_metadata":""})"}),
    [](const auto& info) { return std::string(info.param.label); });

struct DateCase {
    const char* answer;
    const char* expected;  // nullptr: an error
};

class UploadDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(UploadDateTest, RewritesYearMonthDayAsMonthDayYear) {
    auto r = RewriteUploadDate(GetParam().answer);
    // The null marker has to branch off before the comparison below, which needs a real text.
    if (GetParam().expected == nullptr) {
        EXPECT_FALSE(r.has_value());
    } else {
        // Stops the test here on an error, because dereferencing an empty result below would be
        // undefined.
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(*r, GetParam().expected);
    }
}

// The date is rebuilt from its first ten characters, so 2019-12-10T08:05:09Z drops its time and
// gives 12/10/2019. Rows carry no label; the test names count them by position.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadDateTest,
    ::testing::Values(DateCase{R"({"upload_date":"2020-03-05"})", "03/05/2020"},
                      DateCase{
                          R"({"target_name":"x","upload_date":"2019-12-10T08:05:09Z","status":"success"})",
                          "12/10/2019"},
                      // Only the first occurrence counts, up to the next one.
                      DateCase{R"({"upload_date":"2021-01-02","upload_date":"1999-09-09"})", "01/02/2021"},
                      DateCase{R"({"upload_date": "2020-03-05"})", nullptr},   // a space after the colon
                      DateCase{R"({"target_name":"x"})", nullptr},             // no date at all
                      DateCase{R"({"upload_date":"2020-3"})", nullptr},        // shorter than 10
                      DateCase{R"({"upload_date":"2020/03/05"})", nullptr}));  // no hyphens

TEST(TargetIdsTest, ReadsTheResultsOfAListing) {
    auto ids = VuforiaTools::GetTargetIDsFromString(
        R"({"result_code":"Success","transaction_id":"t","results":["a1","b2"],"extra":1})");
    ASSERT_TRUE(ids.has_value());
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*ids, (std::vector<std::string>{"a1", "b2"}));
    // Text that is not JSON and a results member that is not an array are both errors, not empty
    // lists.
    EXPECT_FALSE(VuforiaTools::GetTargetIDsFromString("fail").has_value());
    EXPECT_FALSE(VuforiaTools::GetTargetIDsFromString(R"({"results":"a1"})").has_value());
}

TEST(JsonPostTest, WritesTheFiveKeysInOrderAndIsActiveWithoutAFlag) {
    EXPECT_EQ(
        json::WriteAscii(JsonPost("Poster", 1, "AAAA", false, "meta")),
        R"({"name":"Poster","width":1,"image":"AAAA","active_flag":false,"application_metadata":"meta"})");
    // Without the flag argument the target is active. Empty image and metadata are still written
    // as empty strings.
    EXPECT_EQ(json::WriteAscii(JsonPost("A \"b\"", 0.5f, "", "")),
              R"({"name":"A \"b\"","width":0.5,"image":"","active_flag":true,"application_metadata":""})");
}

}  // namespace
}  // namespace arcon::vws
