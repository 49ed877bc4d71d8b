/*
 * Drives ContentConstructor in a headless scene and checks what ends up in its static
 * contentPackage, both as fields and as the JSON written from it. Tests either place tagged
 * objects and call Assemble, which goes through the published instance, or call the Add operations
 * on the component directly. Because the package is shared by the whole process, the fixture
 * replaces it before and after each test, and a test that assembles twice sees the results pile up
 * in it.
 */
#include "content/content_constructor.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/content_single_image.h"
#include "elements/content_slide_show.h"
#include "elements/content_url.h"
#include "elements/content_you_tube.h"
#include "platform/engine/debug_log.h"
#include "platform/headless/headless_driver.h"
#include "platform/json/record_writer.h"
#include "platform/json/value.h"
#include "support/log_capture.h"

namespace arcon::content {
namespace {

using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using Package = ContentConstructor::ContentPackage;

// The expected keys in the exact order they are written. The fresh-package test compares by index,
// so a key that is added, moved or respelled must change here as well. Irregular spellings such as
// gameBaskerScale and whattslinkPosition are the expected output, and the hasUrl group has no
// scale or rotation key.
constexpr const char* kKeys[] = {
    "target_id",
    "singlePicture",
    "singlePictureId",
    "singlePicturePosition",
    "singlePictureScale",
    "singleRotation",
    "singleImageIsLink",
    "imageLink",
    "slideShow",
    "slideShowIdList",
    "slideShowPosition",
    "slidePictureScale",
    "slideRotation",
    "slideShowIsLink",
    "slideShowLink",
    "youtubeVideo",
    "youtubeUrl",
    "youtubePosition",
    "youtubePictureScale",
    "youtubeRotation",
    "soundVideo",
    "soundUrl",
    "soundPosition",
    "soundPictureScale",
    "soundRotation",
    "text",
    "textString",
    "textPosition",
    "textScale",
    "textRotation",
    "duzaDad",
    "duzaDadPosition",
    "duzaDadScale",
    "duzaDadRotation",
    "gameBasket",
    "gameBasketPosition",
    "gameBaskerScale",
    "gameBasketRotation",
    "zozavuza",
    "zozavuzaPosition",
    "zozavuzaScale",
    "zozavuzaRotation",
    "house",
    "housePosition",
    "houseScale",
    "houseRotation",
    "ticket",
    "ticketLink",
    "ticketPosition",
    "ticketScale",
    "ticketRotation",
    "theathre",
    "theathreLink",
    "theathrePosition",
    "theathreScale",
    "theathreRotation",
    "hasUrl",
    "urlLink",
    "urlPosition",
    "insta",
    "instaLink",
    "instaLinkPosition",
    "instaScale",
    "instaRotation",
    "whatts",
    "whattsLink",
    "whattslinkPosition",
    "whattsScale",
    "whattsRotation",
    "vk",
    "vkLink",
    "vkLinkPosition",
    "vkScale",
    "vkRotation",
    "ok",
    "okLink",
    "okLinkPosition",
    "okScale",
    "okRotation",
    "tele",
    "teleLink",
    "teleLinkPosition",
    "teleScale",
    "teleRotation",
    "face",
    "faceLink",
    "faceLinkPosition",
    "faceScale",
    "faceRotation",
};

// Writes the current package and parses the text back, so callers check the published form rather
// than the struct. A parse error is recorded as a failure, and a default value is returned instead
// of dereferencing an empty result.
json::Value PackageJson() {
    auto parsed = json::Parse(json::Write(ContentConstructor::contentPackage));
    EXPECT_TRUE(parsed.has_value());
    return parsed ? *parsed : json::Value{};
}

// Returns a reference into the given object, so the document must outlive it. A missing key
// records a failure that names the key and yields the default value, which is static so that the
// reference stays valid.
const json::Value& Key(const json::Value& object, std::string_view key) {
    static const json::Value kMissing;
    const json::Value* v = object.Find(key);
    EXPECT_NE(v, nullptr) << key;
    return v ? *v : kMissing;
}

class ContentConstructorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The package is process-wide and never reset by the code; each test starts from a fresh one.
        ContentConstructor::contentPackage = Package{};
        // The capture is constructed before the driver but starts only here, so lines logged while
        // the driver is built stay out, while those from creating the component and running its
        // first frame count in the tests that expect no lines.
        log_.Start();
        constructor_ = driver_.engine().CreateObject("Constructor")->AddComponent<ContentConstructor>();
        driver_.RunFrame();
    }
    void TearDown() override {
        log_.Stop();
        ContentConstructor::contentPackage = Package{};
    }

    // Sets the tag and the transform of a new object under the canvas, or under parent when one is
    // given; turn is in degrees about z. No element component is added, so a bare call makes a
    // tagged object with nothing to read, which the tests on unfit objects rely on.
    SceneObject* Place(const std::string& tag, Vector2 at, Vector3 scale = {1, 1, 1}, float turn = 0,
                       SceneObject* parent = nullptr) {
        SceneObject* o = (parent ? parent : &driver_.canvas())->CreateChild(tag + "Element");
        o->SetTag(tag);
        o->transform().anchoredPosition = at;
        o->transform().localScale = scale;
        o->transform().SetLocalEulerAngles({0, 0, turn});
        return o;
    }
    // Returns the component rather than the object, so callers can go on to set text or reach the
    // object through gameObject().
    elements::ContentUrl* PlaceUrl(const std::string& tag, const std::string& url, Vector2 at,
                                   Vector3 scale = {1, 1, 1}, float turn = 0) {
        auto* e = Place(tag, at, scale, turn)->AddComponent<elements::ContentUrl>();
        e->url = url;
        return e;
    }
    void Assemble() {
        // A fatal assertion inside a helper leaves only the helper: it prevents the null
        // dereference on the next line, but the calling test carries on to its own checks.
        ASSERT_TRUE(ContentConstructor::instance);
        ContentConstructor::instance->AssembleLinkContentPackage();
    }

    test_support::LogCapture log_{test_support::LogCapture::Listen::Later};
    headless::HeadlessDriver driver_;
    // Not owned: the component belongs to the scene object made in SetUp and must not be used once
    // that object is destroyed.
    ContentConstructor* constructor_ = nullptr;
};

TEST_F(ContentConstructorTest, FreshPackageWritesEveryKeyInOrderAtItsZeroValue) {
    Assemble();  // nothing tagged on screen: nothing changes
    json::Value doc = PackageJson();
    const auto& members = doc.AsObject();
    // Must be fatal, because the loop below uses the member index to read kKeys and would run past
    // its end if the package wrote more keys.
    ASSERT_EQ(members.size(), std::size(kKeys));
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].first, kKeys[i]) << "at " << i;
        const json::Value& v = members[i].second;
        // Each kind of value has its own zero. A value of another kind, such as an array or a
        // null, passes through these four checks unexamined, which is why the id list and two of
        // the links are checked separately below.
        if (v.IsBool()) {
            EXPECT_FALSE(v.AsBool()) << members[i].first;
        }
        if (v.IsNumber()) {
            EXPECT_EQ(v.AsDouble(), 0) << members[i].first;
        }
        if (v.IsString()) {
            EXPECT_EQ(v.AsString(), "") << members[i].first;
        }
        if (v.IsObject()) {
            EXPECT_EQ(v, (json::Value::Object{{"x", 0}, {"y", 0}})) << members[i].first;
        }
    }
    EXPECT_TRUE(Key(doc, "slideShowIdList").IsArray());
    EXPECT_TRUE(Key(doc, "slideShowIdList").AsArray().empty());
    EXPECT_EQ(Key(doc, "ticketLink"), json::Value(""));
    EXPECT_EQ(Key(doc, "theathreLink"), json::Value(""));
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ContentConstructorTest, SetUpPublishesTheInstanceUntilTheComponentIsGone) {
    EXPECT_EQ(ContentConstructor::instance.Get(), constructor_);
    driver_.engine().Destroy(&constructor_->gameObject());
    driver_.RunFrame();
    // Looked at only after a frame has run, so the test does not demand that the instance empties
    // at the Destroy call itself.
    EXPECT_FALSE(ContentConstructor::instance);
}

TEST_F(ContentConstructorTest, VkElementGivesItsLinkAnchoredPositionScaleAndNormalisedRotation) {
    // The turn of -30 is expected back as 330, that is -30 + 360: a negative angle is stored as
    // its positive equivalent.
    PlaceUrl("Vk", "https://vk.example/club1", {12, -40}, {1.5f, 1.5f, 1.5f}, -30);
    Assemble();
    const Package& p = ContentConstructor::contentPackage;
    EXPECT_TRUE(p.vk);
    EXPECT_EQ(p.vkLink, "https://vk.example/club1");
    EXPECT_FLOAT_EQ(p.vkLinkPosition.x, 12);
    EXPECT_FLOAT_EQ(p.vkLinkPosition.y, -40);
    EXPECT_FLOAT_EQ(p.vkScale, 1.5f);
    EXPECT_NEAR(p.vkRotation, 330, 1e-3);
    EXPECT_FALSE(p.insta);
}

// Each link tag fills its own five keys, whatever their spelling on the wire.
struct LinkCase {
    // The scene tag; the other fields are JSON keys. The two can differ in more than case: Whatt
    // fills the whatts keys and theatre fills the theathre keys.
    const char* tag;
    const char* flag;
    const char* link;
    const char* position;
    const char* scale;
    const char* rotation;
};

// Runs the fixture once per case, so every tag starts with its own scene and a fresh package.
class LinkTagTest : public ContentConstructorTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTagTest, FillsItsGroupKeys) {
    const LinkCase& c = GetParam();
    PlaceUrl(c.tag, std::string("link-") + c.tag, {-5, 7}, {2, 2, 2}, 90);
    Assemble();
    json::Value doc = PackageJson();
    EXPECT_EQ(Key(doc, c.flag), json::Value(true));
    EXPECT_EQ(Key(doc, c.link), json::Value(std::string("link-") + c.tag));
    EXPECT_EQ(Key(doc, c.position), (json::Value::Object{{"x", -5}, {"y", 7}}));
    EXPECT_EQ(Key(doc, c.scale).AsDouble(), 2);
    EXPECT_NEAR(Key(doc, c.rotation).AsDouble(), 90, 1e-3);
    // Counts every member equal to true, including flags such as slideShowIsLink. A total of one,
    // together with the check of c.flag above, shows that the tag switched on no other group.
    int setFlags = 0;
    for (const auto& [key, value] : doc.AsObject()) setFlags += value == json::Value(true) ? 1 : 0;
    EXPECT_EQ(setFlags, 1);
}

// The last argument names each instance after its tag, so tags must stay unique and use only
// characters that are valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Tags, LinkTagTest,
    ::testing::Values(
        LinkCase{"Vk", "vk", "vkLink", "vkLinkPosition", "vkScale", "vkRotation"},
        LinkCase{"Insta", "insta", "instaLink", "instaLinkPosition", "instaScale", "instaRotation"},
        LinkCase{"Ok", "ok", "okLink", "okLinkPosition", "okScale", "okRotation"},
        LinkCase{"Whatt", "whatts", "whattsLink", "whattslinkPosition", "whattsScale", "whattsRotation"},
        LinkCase{"Tele", "tele", "teleLink", "teleLinkPosition", "teleScale", "teleRotation"},
        LinkCase{"Face", "face", "faceLink", "faceLinkPosition", "faceScale", "faceRotation"},
        LinkCase{"theatre", "theathre", "theathreLink", "theathrePosition", "theathreScale",
                 "theathreRotation"},
        LinkCase{"ticket", "ticket", "ticketLink", "ticketPosition", "ticketScale", "ticketRotation"}),
    [](const auto& info) { return std::string(info.param.tag); });

TEST_F(ContentConstructorTest, DecorativeItemsTakeScaleAsGivenAndSomeNeverARotation) {
    // These three are turned by 45 degrees although their rotations are expected to stay 0; with
    // no turn, a rotation stored by mistake would go unnoticed.
    PlaceUrl("basket", "", {1, 2}, {2, 2, 1}, 45);
    PlaceUrl("fax", "", {3, 4}, {3, 3, 3}, 45);
    PlaceUrl("duzadad", "", {5, 6}, {4, 4, 4}, 45);
    // The rotation read is the world one: a parent turned by 30 degrees adds to the element's -120.
    SceneObject* turned = Place("Untagged", {0, 0}, {1, 1, 1}, 30);
    // The world angle is 30 - 120 = -90, expected as 270; reading the local angle alone would give
    // 240. The position is still the element's own anchored one, so x stays 7.
    Place("house", {7, 8}, {5, 5, 5}, -120, turned)->AddComponent<elements::ContentUrl>();
    Assemble();
    const Package& p = ContentConstructor::contentPackage;
    EXPECT_TRUE(p.gameBasket);
    EXPECT_FLOAT_EQ(p.gameBaskerScale, 1);  // the z of the scale
    EXPECT_FLOAT_EQ(p.gameBasketPosition.y, 2);
    EXPECT_EQ(p.gameBasketRotation, 0);
    EXPECT_TRUE(p.zozavuza);
    EXPECT_FLOAT_EQ(p.zozavuzaScale, 3);
    EXPECT_EQ(p.zozavuzaRotation, 0);
    EXPECT_TRUE(p.duzaDad);
    EXPECT_FLOAT_EQ(p.duzaDadScale, 4);
    EXPECT_EQ(p.duzaDadRotation, 0);
    EXPECT_TRUE(p.house);
    EXPECT_FLOAT_EQ(p.houseScale, 5);
    EXPECT_NEAR(p.houseRotation, 270, 1e-3);
    EXPECT_FLOAT_EQ(p.housePosition.x, 7);
}

TEST_F(ContentConstructorTest, TextVideoSoundAndPicturesComeFromTheirElements) {
    // Text is read from a link element too, but from its text field: the url is filled only to
    // show that it does not end up in textString.
    auto* text = PlaceUrl("text", "unused", {10, 20}, {1.25f, 1.25f, 1}, 10);
    text->text = "Привет";
    auto* video = Place("YouTube", {1, 1}, {2, 2, 2}, 0)->AddComponent<elements::ContentYouTube>();
    video->youtubeUrl = "https://video.example/v";
    // The same element type as the video above, so the tag alone decides which group receives
    // youtubeUrl.
    auto* sound = Place("sound", {2, 2}, {3, 3, 3}, 180)->AddComponent<elements::ContentYouTube>();
    sound->youtubeUrl = "https://video.example/s";
    Place("single", {3, 3}, {4, 4, 4}, 0)->AddComponent<elements::ContentSingleImage>();
    Place("slide", {4, 4}, {5, 5, 5}, 0)->AddComponent<elements::ContentSlideShow>();
    // A reference to the shared package, so the checks after Assemble see the new state. The ids
    // are put in by hand beforehand, and assembling must fill the flag, position and scale around
    // them without touching them.
    Package& p = ContentConstructor::contentPackage;
    p.singlePictureId = 77;
    p.slideShowIdList = std::make_shared<ContentConstructor::IdList>(ContentConstructor::IdList{5, 6});
    driver_.RunFrame();
    Assemble();

    EXPECT_TRUE(p.text);
    EXPECT_EQ(p.textString, "Привет");
    EXPECT_FLOAT_EQ(p.textScale, 1.25f);
    EXPECT_NEAR(p.textRotation, 10, 1e-3);
    EXPECT_TRUE(p.youtubeVideo);
    EXPECT_EQ(p.youtubeUrl, "https://video.example/v");
    EXPECT_FLOAT_EQ(p.youtubePictureScale, 2);
    EXPECT_TRUE(p.soundVideo);
    EXPECT_EQ(p.soundUrl, "https://video.example/s");
    EXPECT_FLOAT_EQ(p.soundPosition.x, 2);
    EXPECT_NEAR(p.soundRotation, 180, 1e-3);
    EXPECT_TRUE(p.singlePicture);
    EXPECT_FLOAT_EQ(p.singlePictureScale, 4);
    EXPECT_EQ(p.singlePictureId, 77);
    EXPECT_FALSE(p.singleImageIsLink);
    EXPECT_TRUE(p.slideShow);
    EXPECT_FLOAT_EQ(p.slideShowPosition.y, 4);
    EXPECT_EQ(*p.slideShowIdList, (ContentConstructor::IdList{5, 6}));
    EXPECT_FALSE(p.slideShowIsLink);
    EXPECT_FALSE(p.hasUrl);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ContentConstructorTest, HiddenOrUnfitTaggedObjectsContributeNothing) {
    PlaceUrl("Vk", "hidden", {1, 1})->gameObject().SetActive(false);
    SceneObject* folder = driver_.canvas().CreateChild("Folder");
    Place("Ok", {2, 2}, {1, 1, 1}, 0, folder)->AddComponent<elements::ContentUrl>()->url =
        "under hidden parent";
    // Only the parent is switched off, never the Ok object itself, so this case fails if just the
    // object's own active flag is consulted.
    folder->SetActive(false);
    Place("Insta", {3, 3});                                          // tagged, but not a link element
    Place("YouTube", {4, 4})->AddComponent<elements::ContentUrl>();  // the wrong kind of element
    Assemble();
    // Comparing the whole text with that of a default package catches a change in any written
    // field, not just in the groups of the tags used here.
    EXPECT_EQ(json::Write(ContentConstructor::contentPackage), json::Write(Package{}));
}

TEST_F(ContentConstructorTest, AnUnfitObjectDoesNotHideAFitOneWithTheSameTag) {
    // The bare object comes first on purpose: a search that settled for the first object created
    // with this tag would find no element on it and leave the group empty.
    Place("Tele", {1, 1});
    PlaceUrl("Tele", "the element", {2, 2});
    Assemble();
    EXPECT_TRUE(ContentConstructor::contentPackage.tele);
    EXPECT_EQ(ContentConstructor::contentPackage.teleLink, "the element");
}

TEST_F(ContentConstructorTest, GroupsStaySetAfterTheirElementIsGone) {
    auto* vk = PlaceUrl("Vk", "first", {12, -40}, {1.5f, 1.5f, 1.5f});
    Assemble();
    std::string firstPublish = json::Write(ContentConstructor::contentPackage);
    // Assembling adds groups but does not clear those whose element has gone. The Vk object is
    // destroyed before the second call, yet its flag and link must survive next to the new Ok
    // group; only a fresh Package, as in SetUp, drops them.
    driver_.engine().Destroy(&vk->gameObject());
    driver_.RunFrame();
    PlaceUrl("Ok", "second", {1, 1});
    Assemble();
    json::Value doc = PackageJson();
    EXPECT_EQ(Key(doc, "vk"), json::Value(true));
    EXPECT_EQ(Key(doc, "vkLink"), json::Value("first"));
    EXPECT_EQ(Key(doc, "ok"), json::Value(true));
    EXPECT_NE(json::Write(ContentConstructor::contentPackage), firstPublish);
}

TEST_F(ContentConstructorTest, SlideShowListIsSharedWithTheCaller) {
    auto ids = std::make_shared<ContentConstructor::IdList>(ContentConstructor::IdList{4, 8});
    constructor_->AddSlideShow(ids, {1, 2}, 0.5f, 15);
    // Pushed after the call, yet 15 must appear in the JSON as the third id: the package holds the
    // caller's list itself, not a copy taken at the time of the call.
    ids->push_back(15);
    json::Value doc = PackageJson();
    EXPECT_EQ(Key(doc, "slideShowIdList"), (json::Value::Array{4, 8, 15}));
    EXPECT_EQ(Key(doc, "slideShow"), json::Value(true));
    EXPECT_EQ(Key(doc, "slideRotation").AsDouble(), 15);

    // The form with a link takes neither scale nor rotation, so the 0.5 from the first call
    // remains. The list is still the shared one, and the next push brings it to four ids: 4, 8, 15
    // and 16.
    constructor_->AddSlideShow(ids, {3, 4}, "https://link.example");
    ids->push_back(16);
    const Package& p = ContentConstructor::contentPackage;
    EXPECT_EQ(p.slideShowIdList->size(), 4u);
    EXPECT_TRUE(p.slideShowIsLink);
    EXPECT_EQ(p.slideShowLink, "https://link.example");
    EXPECT_FLOAT_EQ(p.slidePictureScale, 0.5f);  // not part of the link form: kept
}

// The video and the sound link each fill their own group, every field from its own argument.
TEST_F(ContentConstructorTest, YoutubeVideoAndSoundFillTheirOwnFields) {
    // All the numbers in the two calls differ, so an argument stored in the wrong field or the
    // wrong group shows up as a mismatch.
    constructor_->AddYoutubeVideo("https://video.example/v", {1, 2}, 1.5f, 30);
    constructor_->AddYoutubeSound("https://sound.example/s", {3, 4}, 2.5f, 60);
    const Package& p = ContentConstructor::contentPackage;
    EXPECT_TRUE(p.youtubeVideo);
    EXPECT_EQ(p.youtubeUrl, "https://video.example/v");
    EXPECT_FLOAT_EQ(p.youtubePosition.x, 1);
    EXPECT_FLOAT_EQ(p.youtubePosition.y, 2);
    EXPECT_FLOAT_EQ(p.youtubePictureScale, 1.5f);
    EXPECT_FLOAT_EQ(p.youtubeRotation, 30);
    EXPECT_TRUE(p.soundVideo);
    EXPECT_EQ(p.soundUrl, "https://sound.example/s");
    EXPECT_FLOAT_EQ(p.soundPosition.x, 3);
    EXPECT_FLOAT_EQ(p.soundPosition.y, 4);
    EXPECT_FLOAT_EQ(p.soundPictureScale, 2.5f);
    EXPECT_FLOAT_EQ(p.soundRotation, 60);
}

TEST_F(ContentConstructorTest, AddOperationsKeepTheGroupFieldsTheyDoNotName) {
    constructor_->AddSingleImage(3, {1, 1}, 2.5f, 45);
    // Replaces the id and position of the first call and adds the link, while the scale of 2.5 and
    // the rotation of 45 must remain from it.
    constructor_->AddSingleImage(4, {2, 2}, "https://pic.example");
    // The package has no scale or rotation key for this group, so the two nines have no field to
    // be checked against; only the flag, link and position are.
    constructor_->AddUrlLink("https://web.example", {6, 7}, 9, 9);
    const Package& p = ContentConstructor::contentPackage;
    EXPECT_TRUE(p.singlePicture);
    EXPECT_EQ(p.singlePictureId, 4);
    EXPECT_FLOAT_EQ(p.singlePicturePosition.x, 2);
    EXPECT_FLOAT_EQ(p.singlePictureScale, 2.5f);
    EXPECT_FLOAT_EQ(p.singleRotation, 45);
    EXPECT_TRUE(p.singleImageIsLink);
    EXPECT_EQ(p.imageLink, "https://pic.example");
    EXPECT_TRUE(p.hasUrl);
    EXPECT_EQ(p.urlLink, "https://web.example");
    EXPECT_FLOAT_EQ(p.urlPosition.y, 7);
}

}  // namespace
}  // namespace arcon::content
