#include "layouts/construction_file.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crypto/crypto.h"

namespace arcon::layouts {
namespace {

class ConstructionFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("arcon-construction-" + crypto::ToHex(crypto::RandomBytes(6)));
        std::filesystem::create_directories(dir / "pictures");
        for (const char* name : {"pictures/t.png", "pictures/s.png", "pictures/a.png"})
            std::ofstream(dir / name) << "x";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    Result<Construction> Parse(const std::string& text) { return ParseConstruction(text, dir); }

    std::filesystem::path dir;
};

TEST_F(ConstructionFileTest, ReadsAFullConstructionWithPathsBesideTheFile) {
    std::ofstream(dir / "c.json") << R"({
      "target": {"picture": "pictures/t.png", "name": "Озеро"},
      "singlePicture": "pictures/s.png",
      "slides": ["pictures/a.png", "pictures/s.png"],
      "elements": [
        {"kind": "single", "position": {"x": -10, "y": 20}, "scale": 2, "rotation": -30},
        {"kind": "slideshow", "position": {"x": 0, "y": 0}},
        {"kind": "telegram", "link": "https://t.me/x", "position": {"x": 1.5, "y": -2}},
        {"kind": "text", "text": "Привет", "position": {"x": 0, "y": 400}}
      ]})";
    auto c = LoadConstruction(dir / "c.json");
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->targetPicture, (dir / "pictures/t.png").lexically_normal());
    EXPECT_EQ(c->targetName, "Озеро");
    ASSERT_EQ(c->slides.size(), 2u);
    EXPECT_EQ(c->slides[0], (dir / "pictures/a.png").lexically_normal());
    ASSERT_EQ(c->elements.size(), 4u);
    EXPECT_EQ(c->elements[0].kind, ElementKind::Single);
    EXPECT_FLOAT_EQ(c->elements[0].rotation, -30);
    EXPECT_FLOAT_EQ(c->elements[1].scale, 1);
    EXPECT_EQ(c->elements[2].link, "https://t.me/x");
    EXPECT_FLOAT_EQ(c->elements[2].position.x, 1.5f);
    EXPECT_EQ(c->elements[3].text, "Привет");
}

TEST_F(ConstructionFileTest, BadFilesNameTheField) {
    const std::string t = R"("target": {"picture": "pictures/t.png"})";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"[1]", "the construction must be a JSON object"},
        {"{", "not a JSON text"},
        {"{}", "target: missing"},
        {R"({"target": {"picture": "nope.png"}})", "target.picture: no picture file at"},
        {R"({"target": {"picture": 5}})", "target.picture: must be a path"},
        {R"({"target": {"picture": "pictures/t.png", "name": ""}})", "target.name: is empty"},
        {R"({"target": {"picture": "pictures/t.png", "nmae": "x"}})", "target.nmae: unknown key"},
        {"{" + t + R"(, "elemnts": []})", "elemnts: unknown key"},
        {"{" + t + R"(, "elements": [{"kind": "vkk", "position": {"x": 0, "y": 0}}]})",
         "elements[0].kind: unknown kind 'vkk'"},
        {"{" + t + R"(, "elements": [{"kind": "vk"}]})", "elements[0].position: missing"},
        {"{" + t + R"(, "elements": [{"kind": "vk", "position": {"x": 0}}]})",
         "elements[0].position.y: missing"},
        {"{" + t + R"(, "elements": [{"kind": "vk", "position": {"x": 900, "y": 0}}]})",
         "elements[0].position.x: 900 is outside -500..500"},
        {"{" + t + R"(, "elements": [{"kind": "vk", "position": {"x": 0, "y": 0}, "scale": 7}]})",
         "elements[0].scale: 7 is outside 0.1..4"},
        {"{" + t + R"(, "elements": [{"kind": "vk", "position": {"x": 0, "y": 0}, "rotation": "a"}]})",
         "elements[0].rotation: must be a number"},
        {"{" + t + R"(, "elements": [{"kind": "house", "link": "x", "position": {"x": 0, "y": 0}}]})",
         "elements[0].link: a 'house' element has no link"},
        {"{" + t +
             R"(, "elements": [{"kind": "vk", "position": {"x": 0, "y": 0}}, {"kind": "vk", "position": {"x": 0, "y": 0}}]})",
         "elements[1].kind: a second 'vk' element"},
        {"{" + t + R"(, "singlePicture": "pictures/s.png"})", "singlePicture: no element of kind 'single'"},
        {"{" + t + R"(, "elements": [{"kind": "single", "position": {"x": 0, "y": 0}}]})",
         "singlePicture: missing"},
        {"{" + t + R"(, "slides": ["pictures/s.png", "gone.png"]})", "slides[1]: no picture file at"},
        {"{" + t + R"(, "elements": [{"kind": "slideshow", "position": {"x": 0, "y": 0}}]})",
         "slides: missing"},
        {"{" + t + R"(, "video": {"file": "clip.mp4"}})", "video.position: missing"},
        {"{" + t + R"(, "video": {"flie": "clip.mp4", "position": {"x": 0, "y": 0}}})",
         "video.flie: unknown key"},
        {"{" + t + R"(, "video": {"file": 3, "position": {"x": 0, "y": 0}}})",
         "video.file: must be a string"},
    };
    for (const Case& k : cases) {
        auto c = Parse(k.text);
        ASSERT_FALSE(c) << k.text;
        EXPECT_TRUE(c.error().message.starts_with(k.message)) << k.text << "\n -> " << c.error().message;
    }
    auto missing = LoadConstruction(dir / "absent.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("no construction file at"), std::string::npos);
}

}  // namespace
}  // namespace arcon::layouts
