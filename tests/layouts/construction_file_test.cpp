/*
 * Checks how construction JSON becomes a Construction or a message that says what is wrong. The
 * fixture makes a temporary folder with small picture files, and relative paths in the JSON are
 * resolved against it. One test loads a complete file from disk and looks at the parsed fields.
 * The other feeds a table of broken texts to the parser twice, once for each message language, and
 * then asks for a file that does not exist.
 */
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
        // The random suffix gives each test its own folder, so runs side by side do not share
        // files and TearDown deletes just what this test made.
        dir = std::filesystem::temp_directory_path() /
              ("arcon-construction-" + crypto::ToHex(crypto::RandomBytes(6)));
        std::filesystem::create_directories(dir / "pictures");
        // One byte is enough, because parsing asks whether a picture file exists and does not
        // decode it. The temporary stream closes at the end of the statement, so the file is
        // complete before a test looks for it.
        for (const char* name : {"pictures/t.png", "pictures/s.png", "pictures/a.png"})
            std::ofstream(dir / name) << "x";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Passes dir as the base for relative paths, the same folder that LoadConstruction uses for a
    // file lying in dir. With no language given, messages come in English.
    Result<Construction> Parse(const std::string& text) { return ParseConstruction(text, dir); }

    std::filesystem::path dir;
};

TEST_F(ConstructionFileTest, ReadsAFullConstructionWithPathsBesideTheFile) {
    // The stream is a temporary, destroyed at the semicolon; that flushes and closes the file
    // before LoadConstruction opens it.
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
    // Paths come back joined to the file's folder and normalized, so the expected side has to be
    // normalized too: paths compare by their text, not by the file they reach.
    EXPECT_EQ(c->targetPicture, (dir / "pictures/t.png").lexically_normal());
    EXPECT_EQ(c->targetName, "Озеро");
    ASSERT_EQ(c->slides.size(), 2u);
    EXPECT_EQ(c->slides[0], (dir / "pictures/a.png").lexically_normal());
    ASSERT_EQ(c->elements.size(), 4u);
    EXPECT_EQ(c->elements[0].kind, ElementKind::Single);
    EXPECT_FLOAT_EQ(c->elements[0].rotation, -30);
    // The slideshow element gives no scale, and a missing scale means 1.
    EXPECT_FLOAT_EQ(c->elements[1].scale, 1);
    EXPECT_EQ(c->elements[2].link, "https://t.me/x");
    EXPECT_FLOAT_EQ(c->elements[2].position.x, 1.5f);
    EXPECT_EQ(c->elements[3].text, "Привет");
}

// Each bad file names the field, with its reason in English for the command line and in Russian for the
// window; a syntax error names its line and column.
TEST_F(ConstructionFileTest, BadFilesNameTheField) {
    // A valid target without the outer braces. Rows that start with it add their own braces and
    // one mistake, so the message can be about that mistake alone; rows without it test the target
    // or the document itself.
    const std::string t = R"("target": {"picture": "pictures/t.png"})";
    struct Case {
        std::string text;
        std::string english;
        std::string russian;
    };
    const std::vector<Case> cases = {
        {"[1]", "the construction must be a JSON object", "конструкция должна быть объектом JSON"},
        {"{\n  \"target\": {\n    \"picture\": \"x.png\",\n  }\n", "invalid JSON at line 4, column 3",
         "ошибка синтаксиса JSON в строке 4, столбце 3: проверьте скобки, запятые и кавычки"},
        {"{}", "target: missing", "target: отсутствует"},
        {R"({"target": {"picture": "nope.png"}})", "target.picture: no picture file at",
         "target.picture: нет файла картинки"},
        {R"({"target": {"picture": 5}})", "target.picture: must be a path",
         "target.picture: должно быть путём к файлу"},
        {R"({"target": {"picture": "pictures/t.png", "name": ""}})", "target.name: is empty",
         "target.name: пусто"},
        {R"({"target": {"picture": "pictures/t.png", "nmae": "x"}})", "target.nmae: unknown key",
         "target.nmae: неизвестный ключ (допустимы: picture, name)"},
        {"{" + t + R"(, "elemnts": []})", "elemnts: unknown key", "elemnts: неизвестный ключ"},
        {"{" + t + R"(, "elements": [{"kind": "vkk", "position": {"x": 0, "y": 0}}]})",
         "elements[0].kind: unknown kind 'vkk'", "elements[0].kind: неизвестный вид элемента 'vkk'"},
        {"{" + t + R"(, "elements": [{"kind": "vk"}]})", "elements[0].position: missing",
         "elements[0].position: отсутствует"},
        {"{" + t + R"(, "elements": [{"kind": "vk", "position": {"x": 0}}]})",
         "elements[0].position.y: missing", "elements[0].position.y: отсутствует"},
        {"{" + t + R"(, "elements": [{"kind": "vk", "position": {"x": 900, "y": 0}}]})",
         "elements[0].position.x: 900 is outside -500..500",
         "elements[0].position.x: 900 вне диапазона -500..500"},
        {"{" + t + R"(, "elements": [{"kind": "vk", "position": {"x": 0, "y": 0}, "scale": 7}]})",
         "elements[0].scale: 7 is outside 0.1..4", "elements[0].scale: 7 вне диапазона 0.1..4"},
        {"{" + t + R"(, "elements": [{"kind": "vk", "position": {"x": 0, "y": 0}, "rotation": "a"}]})",
         "elements[0].rotation: must be a number", "elements[0].rotation: должно быть числом"},
        {"{" + t + R"(, "elements": [{"kind": "house", "link": "x", "position": {"x": 0, "y": 0}}]})",
         "elements[0].link: a 'house' element has no link",
         "elements[0].link: у элемента 'house' нет ссылки"},
        {"{" + t +
             R"(, "elements": [{"kind": "vk", "position": {"x": 0, "y": 0}}, {"kind": "vk", "position": {"x": 0, "y": 0}}]})",
         "elements[1].kind: a second 'vk' element", "elements[1].kind: второй элемент 'vk'"},
        {"{" + t + R"(, "singlePicture": "pictures/s.png"})", "singlePicture: no element of kind 'single'",
         "singlePicture: её не показывает ни один элемент вида 'single'"},
        {"{" + t + R"(, "elements": [{"kind": "single", "position": {"x": 0, "y": 0}}]})",
         "singlePicture: missing", "singlePicture: отсутствует"},
        {"{" + t + R"(, "slides": ["pictures/s.png", "gone.png"]})", "slides[1]: no picture file at",
         "slides[1]: нет файла картинки"},
        {"{" + t + R"(, "elements": [{"kind": "slideshow", "position": {"x": 0, "y": 0}}]})",
         "slides: missing", "slides: отсутствует"},
        {"{" + t + R"(, "video": {"file": "clip.mp4"}})", "video.position: missing",
         "video.position: отсутствует"},
        {"{" + t + R"(, "video": {"flie": "clip.mp4", "position": {"x": 0, "y": 0}}})",
         "video.flie: unknown key", "video.flie: неизвестный ключ"},
        {"{" + t + R"(, "video": {"file": 3, "position": {"x": 0, "y": 0}}})", "video.file: must be a string",
         "video.file: должно быть строкой"},
    };
    for (const Case& k : cases) {
        auto english = Parse(k.text);
        // A text that parses has no error to read, so the test stops here and prints the text that
        // was wrongly accepted.
        ASSERT_FALSE(english) << k.text;
        EXPECT_TRUE(english.error().message.starts_with(k.english))
            << k.text << "\n -> " << english.error().message;
        // The language changes the wording, not the verdict: the same text must fail again and
        // name the same place.
        auto russian = ParseConstruction(k.text, dir, ReasonLanguage::Russian);
        ASSERT_FALSE(russian) << k.text;
        EXPECT_TRUE(russian.error().message.starts_with(k.russian))
            << k.text << "\n -> " << russian.error().message;
    }
    // A file that is not there comes back as a failed result, like a bad text.
    auto missing = LoadConstruction(dir / "absent.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("no construction file at"), std::string::npos);
    auto absent = LoadConstruction(dir / "absent.json", ReasonLanguage::Russian);
    ASSERT_FALSE(absent);
    // Compared as a whole, so the Russian message must hold the full path in quotes and nothing
    // after it.
    EXPECT_EQ(absent.error().message, "нет файла конструкции '" + (dir / "absent.json").string() + "'");
}

}  // namespace
}  // namespace arcon::layouts
