/*
 * Checks how NewContentConstructor fills the content package and how that package is written as
 * JSON. The package is a static member, so it outlives a single test; the fixture replaces it with
 * an empty one before and after each test and attaches a new component to an object in the
 * headless engine. Tests call the add and delete operations on that component, then look at the
 * shared lists directly or at the package after a trip through JSON. The last test needs no
 * fixture and checks the numbers behind the text alignment codes.
 */
#include "content/new_content_constructor.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless/headless_driver.h"
#include "platform/json/record_writer.h"
#include "platform/json/value.h"

namespace arcon::content {
namespace {

using Package = NewContentConstructor::ContentPackage;

// Returns the member names in the order the object iterates them, so comparing the result with a
// vector checks the order of the fields as well as their presence.
std::vector<std::string> KeysOf(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.AsObject()) keys.push_back(key);
    return keys;
}

class NewContentConstructorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the component exists, so its start-up already meets an empty
        // package.
        NewContentConstructor::contentPackage = Package{};
        constructor_ = driver_.engine().CreateObject("Constructor")->AddComponent<NewContentConstructor>();
        // One frame runs before the test body; the first test then expects `instance` to point at
        // this component.
        driver_.RunFrame();
    }
    void TearDown() override { NewContentConstructor::contentPackage = Package{}; }

    // Writes the live package and parses the text back, so assertions run on what a reader of the
    // JSON would get. EXPECT does not stop the test, so a failed parse returns a default value
    // instead of dereferencing an empty result.
    json::Value PackageJson() const {
        auto parsed = json::Parse(json::Write(NewContentConstructor::contentPackage));
        EXPECT_TRUE(parsed.has_value());
        return parsed ? *parsed : json::Value{};
    }

    headless::HeadlessDriver driver_;
    // A non-owning pointer to a component made through the driver's engine, usable only while
    // driver_ lives.
    NewContentConstructor* constructor_ = nullptr;
    // Refers to the static object itself. SetUp assigns a new value to that object without moving
    // it, so the reference stays valid.
    Package& package_ = NewContentConstructor::contentPackage;
};

TEST_F(NewContentConstructorTest, FreshPackageIsTargetZeroAndSixEmptyLists) {
    EXPECT_EQ(NewContentConstructor::instance.Get(), constructor_);
    EXPECT_FALSE(constructor_->deceptionDone);
    // The whole text is compared, which fixes the order and spelling of the keys and shows that
    // empty lists are written as [] and not left out.
    EXPECT_EQ(json::Write(package_),
              R"({"target_id":0,"contentSinglePictures":[],"contentYouTubeVideos":[],"contentVideos":[],)"
              R"("contentSlideShows":[],"contentTexts":[],"contentStickers":[]})");
}

TEST_F(NewContentConstructorTest, TextEntryCarriesBaseFieldsThenItsOwnInOrder) {
    // The 3 is the font id and the final 2 the animation. No content id or text size is passed,
    // which is why both are expected as 0 below.
    constructor_->AddText("Афиша", {10, -20}, {300, 80, 1},
                          MakeTextAlignment(VerticalAlignmentFlag::Middle, HorizontalAlignmentFlag::Center),
                          3, "https://text.example", 2);
    json::Value doc = PackageJson();
    const json::Value& entry = doc.Find("contentTexts")->AsArray().at(0);
    EXPECT_EQ(KeysOf(entry),
              (std::vector<std::string>{"position", "scale", "contentID", "contentWebLink", "animation",
                                        "text", "textSize", "fontId", "textAlingment"}));
    EXPECT_EQ(*entry.Find("scale"), (json::Value::Object{{"x", 300}, {"y", 80}, {"z", 1}}));
    EXPECT_EQ(*entry.Find("contentID"), json::Value(0));
    EXPECT_EQ(*entry.Find("textSize"), json::Value(0));
    // 514 is 512 for Middle plus 2 for Center. The spelling of this key is part of the JSON format
    // that the test fixes.
    EXPECT_EQ(*entry.Find("textAlingment"), json::Value(514));
    EXPECT_EQ(*entry.Find("text"), json::Value("Афиша"));
    EXPECT_EQ(*entry.Find("animation"), json::Value(2));
}

TEST_F(NewContentConstructorTest, DeletesTheVeryRecordNotAnEqualOne) {
    // Equal arguments give two separate records, so the deletions below can tell identity from
    // equality.
    constructor_->AddSingleImage(5, {1, 2}, {3, 4, 1}, "", 0);
    constructor_->AddSingleImage(5, {1, 2}, {3, 4, 1}, "", 0);
    auto& list = package_.contentSinglePictures;
    ASSERT_EQ(list.size(), 2u);
    // These copies of the pointers keep both records alive after they leave the list, so `first`
    // can be passed again later.
    auto first = list[0];
    auto second = list[1];
    ASSERT_NE(first, second);

    constructor_->DeleteSingleImage(first);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], second);

    // The three calls that follow must change nothing: a record already removed, a new copy with
    // equal fields, and null. Comparing the JSON as well shows that the remaining record was not
    // altered.
    std::string before = json::Write(package_);
    constructor_->DeleteSingleImage(first);  // already deleted
    constructor_->DeleteSingleImage(std::make_shared<NewContentConstructor::ContentSinglePicture>(*second));
    constructor_->DeleteSingleImage(nullptr);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], second);
    EXPECT_EQ(json::Write(package_), before);
}

TEST_F(NewContentConstructorTest, DeleteKeepsTheOrderOfTheRest) {
    // Stickers get content ids 0, 1, 2 and texts get font ids 0, 1, so the survivors can be
    // recognised: stickers 0 and 2, then text 1.
    for (int i = 0; i < 3; ++i) constructor_->AddSticker(i, {}, {}, "", 0);
    for (int i = 0; i < 2; ++i) constructor_->AddText("t", {}, {}, TextAlignmentCode::TopLeft, i, "", 0);
    auto middle = package_.contentStickers[1];
    constructor_->DeleteSticker(middle);
    ASSERT_EQ(package_.contentStickers.size(), 2u);
    EXPECT_EQ(package_.contentStickers[0]->contentID, 0);
    EXPECT_EQ(package_.contentStickers[1]->contentID, 2);
    constructor_->DeleteText(package_.contentTexts[0]);
    ASSERT_EQ(package_.contentTexts.size(), 1u);
    EXPECT_EQ(package_.contentTexts[0]->fontId, 1);
}

TEST_F(NewContentConstructorTest, SlideShowCopiesTheCallersIds) {
    // The ids are not sorted, so the check also shows that their order is kept.
    std::vector<int32_t> ids{3, 1, 2};
    constructor_->AddSlideShow(ids, {}, {}, "", 0);
    std::vector<int32_t> none;
    constructor_->AddSlideShow(none, {}, {}, "", 0);
    // Changing the caller's vectors after the calls must not reach the records, which still hold
    // {3, 1, 2} and nothing.
    ids.push_back(9);
    none.push_back(9);
    ASSERT_EQ(package_.contentSlideShows.size(), 2u);
    EXPECT_EQ(package_.contentSlideShows[0]->contentIds, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_TRUE(package_.contentSlideShows[1]->contentIds.empty());
    EXPECT_EQ(package_.contentSlideShows[0]->contentID, 0);
    constructor_->DeleteSlideShow(package_.contentSlideShows[0]);
    EXPECT_EQ(package_.contentSlideShows.size(), 1u);
}

// Every add operation stores the fields every kind shares, as given, in the record it appends.
TEST_F(NewContentConstructorTest, EveryRecordKeepsItsPositionScaleLinkAndAnimation) {
    // The negative fraction and the different scale components make a lost sign, a rounded value
    // or swapped axes visible.
    const engine::Vector2 position{-12.5f, 40};
    const engine::Vector3 scale{300, 80, 2};
    const std::string link = "https://open.example/a";
    constructor_->AddSingleImage(1, position, scale, link, 4);
    constructor_->AddSlideShow({2, 3}, position, scale, link, 4);
    // The type of the first argument picks the list: a URL string goes to contentYouTubeVideos, an
    // integer id in the next call to contentVideos.
    constructor_->AddYoutubeVideo("https://video.example/x", position, scale, link, 4);
    constructor_->AddYoutubeVideo(5, position, scale, link, 4);
    constructor_->AddText("t", position, scale, TextAlignmentCode::TopLeft, 1, link, 4);
    constructor_->AddSticker(6, position, scale, link, 4);
    // Pointers to the common base let one loop check all six kinds, while the lists keep the
    // records alive. at(0) throws if an add left its list empty, where [0] would read past the
    // end.
    const std::vector<const NewContentConstructor::Content*> records = {
        package_.contentSinglePictures.at(0).get(), package_.contentSlideShows.at(0).get(),
        package_.contentYouTubeVideos.at(0).get(),  package_.contentVideos.at(0).get(),
        package_.contentTexts.at(0).get(),          package_.contentStickers.at(0).get()};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(records[i]->position, position);
        EXPECT_EQ(records[i]->scale, scale);
        EXPECT_EQ(records[i]->contentWebLink, link);
        EXPECT_EQ(records[i]->animation, 4);
    }
}

TEST_F(NewContentConstructorTest, EachKindGoesToItsOwnList) {
    constructor_->AddYoutubeVideo(42, {}, {}, "", 0);
    constructor_->AddYoutubeVideo("https://video.example/x", {}, {}, "https://open.example", 1);
    constructor_->AddSticker(7, {5, 6}, {1, 1, 1}, "", 3);
    ASSERT_EQ(package_.contentVideos.size(), 1u);
    EXPECT_EQ(package_.contentVideos[0]->contentID, 42);
    ASSERT_EQ(package_.contentYouTubeVideos.size(), 1u);
    EXPECT_EQ(package_.contentYouTubeVideos[0]->youTubeUrl, "https://video.example/x");
    EXPECT_EQ(package_.contentYouTubeVideos[0]->contentWebLink, "https://open.example");
    EXPECT_EQ(package_.contentYouTubeVideos[0]->contentID, 0);
    ASSERT_EQ(package_.contentStickers.size(), 1u);
    // The number passed in lands in contentID; stickerId stays 0 but is still written to the JSON,
    // as the key list at the end shows.
    EXPECT_EQ(package_.contentStickers[0]->contentID, 7);
    EXPECT_EQ(package_.contentStickers[0]->stickerId, 0);

    // A video record does not match the YouTube list, nor the other way round.
    constructor_->DeleteVideo(package_.contentVideos[0]);
    constructor_->DeleteYoutubeVideo(package_.contentYouTubeVideos[0]);
    EXPECT_TRUE(package_.contentVideos.empty());
    EXPECT_TRUE(package_.contentYouTubeVideos.empty());

    json::Value doc = PackageJson();
    const json::Value& sticker = doc.Find("contentStickers")->AsArray().at(0);
    EXPECT_EQ(KeysOf(sticker), (std::vector<std::string>{"position", "scale", "contentID", "contentWebLink",
                                                         "animation", "stickerId"}));
}

TEST(TextAlignmentCode, IsOneVerticalPlusOneHorizontalFlag) {
    // Evaluated at compile time, so MakeTextAlignment has to remain constexpr for this file to
    // build.
    static_assert(MakeTextAlignment(VerticalAlignmentFlag::Top, HorizontalAlignmentFlag::Left) ==
                  TextAlignmentCode::TopLeft);
    // The vertical flag is the large part and the horizontal flag the small one: 256 + 1, 512 + 2,
    // 1024 + 4.
    EXPECT_EQ(static_cast<int32_t>(TextAlignmentCode::TopLeft), 257);
    EXPECT_EQ(static_cast<int32_t>(TextAlignmentCode::MiddleCenter), 514);
    EXPECT_EQ(static_cast<int32_t>(TextAlignmentCode::BottomRight), 1028);
    EXPECT_EQ(static_cast<int32_t>(TextAlignmentCode::CaplineGeoAligned), 8192 + 32);
}

}  // namespace
}  // namespace arcon::content
