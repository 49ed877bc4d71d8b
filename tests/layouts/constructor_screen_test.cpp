#include "layouts/constructor_screen.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content_constructor.h"
#include "layouts/construction_loader.h"
#include "layouts/empty_slot.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/gallery/headless_gallery_picker.h"
#include "platform/graphics/png_codec.h"
#include "platform/graphics/sprite.h"
#include "platform/graphics/texture.h"
#include "platform/headless/headless_driver.h"

namespace arcon::layouts {
namespace {

class ConstructorScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = engine::DebugLog::SetSink([](std::string_view) {});
        content::ContentConstructor::contentPackage = {};
        dir = std::filesystem::temp_directory_path() /
              ("arcon-screen-" + crypto::ToHex(crypto::RandomBytes(6)));
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> pixels(32 * 16 * 3, 90);
        auto png = graphics::EncodePng(pixels, 32, 16, 3, graphics::RowOrder::TopFirst);
        ASSERT_TRUE(png);
        std::ofstream(dir / "lake.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        picker.SetTextureNames(gallery::HeadlessGalleryPicker::TextureNames::FileStem);
        screen = ConstructorScreen::Build(driver.canvas(), {});
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        engine::DebugLog::SetSink(std::move(previous));
    }

    engine::DebugLog::Sink previous;
    std::filesystem::path dir;
    gallery::HeadlessGalleryPicker picker;
    headless::HeadlessDriver driver;
    ConstructorScreen screen;
};

TEST_F(ConstructorScreenTest, TemplatesWaitHiddenUnderTheirTags) {
    driver.RunFrame();
    ASSERT_EQ(screen.templates.size(), AllElementKinds().size());
    for (const ElementTemplate& t : screen.templates) {
        EXPECT_EQ(t.object->tag(), Info(t.kind).tag);
        EXPECT_FALSE(t.object->activeSelf());
        EXPECT_EQ(driver.engine().FindWithTag(Info(t.kind).tag), nullptr);
    }
    EXPECT_EQ(screen.PlaceElement(ElementKind::Ticket), screen.Template(ElementKind::Ticket).object.Get());
    EXPECT_NE(driver.engine().FindWithTag("ticket"), nullptr);
}

TEST_F(ConstructorScreenTest, LoaderPlacesTypesAndTurnsLikeAUser) {
    Construction c;
    c.targetPicture = dir / "lake.png";
    c.targetName = "Озеро";
    ConstructionElement vk;
    vk.kind = ElementKind::Vk;
    vk.link = "https://vk.com/ozero";
    vk.position = {12, -40};
    vk.scale = 1.5f;
    vk.rotation = -30;
    ConstructionElement basket;
    basket.kind = ElementKind::Basket;
    basket.position = {-400, 300};  // its own home: the drag still selects it
    basket.scale = 1.5f;            // the slider already stands there
    ConstructionElement text;
    text.kind = ElementKind::Text;
    text.text = "Привет";
    text.position = {200, 200};
    c.elements = {vk, basket, text};
    ConstructionLoader loader(driver, screen, picker);
    auto loaded = loader.Load(c);
    ASSERT_TRUE(loaded) << loaded.error().message;

    EXPECT_EQ(screen.nameLabel->text, "Озеро");
    EXPECT_NE(screen.imageManager->savedTargetImage, nullptr);
    screen.constructor->AssembleLinkContentPackage();
    const auto& p = content::ContentConstructor::contentPackage;
    EXPECT_TRUE(p.vk);
    EXPECT_EQ(p.vkLink, "https://vk.com/ozero");
    EXPECT_FLOAT_EQ(p.vkLinkPosition.x, 12);
    EXPECT_FLOAT_EQ(p.vkLinkPosition.y, -40);
    EXPECT_FLOAT_EQ(p.vkScale, 1.5f);
    EXPECT_NEAR(p.vkRotation, 330, 1e-3);
    EXPECT_TRUE(p.gameBasket);
    EXPECT_FLOAT_EQ(p.gameBaskerScale, 1.5f);
    EXPECT_FLOAT_EQ(p.gameBasketPosition.x, -400);
    EXPECT_TRUE(p.text);
    EXPECT_EQ(p.textString, "Привет");
    EXPECT_FALSE(p.tele);

    // The delete control shows on the selected element only, and removes it for good.
    EXPECT_FALSE(screen.Template(ElementKind::Vk).deleteButton->gameObject().activeInHierarchy());
    const engine::Vector3 vkAt = screen.Template(ElementKind::Vk).object->transform().position();
    driver.input().Tap({vkAt.x, vkAt.y});
    for (int i = 0; i < 3; ++i) driver.RunFrame();
    EXPECT_TRUE(screen.Template(ElementKind::Vk).outline->activeInHierarchy());
    EXPECT_FALSE(screen.Template(ElementKind::Text).outline->activeInHierarchy());
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.Template(ElementKind::Vk).deleteButton));
    driver.RunFrame();
    EXPECT_EQ(driver.engine().FindWithTag("Vk"), nullptr);
    EXPECT_EQ(screen.PlaceElement(ElementKind::Vk), nullptr);
}

// The world-space box of an object: left, bottom, right, top.
std::array<float, 4> BoxOf(const engine::SceneObject& o) {
    const auto c = o.transform().GetWorldCorners();
    return {std::min(c[0].x, c[2].x), std::min(c[0].y, c[2].y), std::max(c[0].x, c[2].x),
            std::max(c[0].y, c[2].y)};
}

// An element scaled up keeps handles and a link input of their own size beside its corners and under it,
// and a handle whose corner has left the construction area is brought back inside it, so that it can still
// be pressed; the element's own scale and place stay as set.
TEST_F(ConstructorScreenTest, HandlesKeepTheirSizeAndStayInsideTheArea) {
    engine::SceneObject* vk = screen.PlaceElement(ElementKind::Vk);
    ASSERT_NE(vk, nullptr);
    driver.RunFrames(2);
    const ElementTemplate& t = screen.Template(ElementKind::Vk);
    const auto before = BoxOf(t.rotationHandle->gameObject());
    const float side = before[2] - before[0];
    const auto inputBefore = BoxOf(t.input->gameObject());
    const float elementBottomBefore = BoxOf(*vk)[1];

    vk->transform().localScale = {4, 4, 1};
    driver.RunFrames(2);
    const auto area = BoxOf(*screen.constructionArea);
    for (const ui::Button* handle : {t.rotationHandle.Get(), t.deleteButton.Get()}) {
        const auto box = BoxOf(handle->gameObject());
        EXPECT_NEAR(box[2] - box[0], side, 1e-3f) << handle->gameObject().name();
        EXPECT_GE(box[0], area[0] - 1e-3f) << handle->gameObject().name();
        EXPECT_GE(box[1], area[1] - 1e-3f);
        EXPECT_LE(box[2], area[2] + 1e-3f);
        EXPECT_LE(box[3], area[3] + 1e-3f);
    }
    // The link input keeps its size too and stays just under the element's lower edge.
    const auto input = BoxOf(t.input->gameObject());
    EXPECT_NEAR(input[2] - input[0], inputBefore[2] - inputBefore[0], 1e-3f);
    const float gap = BoxOf(*vk)[1] - input[3];
    EXPECT_NEAR(gap, elementBottomBefore - inputBefore[3], 1e-3f);
    EXPECT_FLOAT_EQ(vk->transform().localScale.x, 4);
    EXPECT_FLOAT_EQ(vk->transform().anchoredPosition.x, t.home.x);

    // Back at its first scale, the handles return to the element's corners.
    vk->transform().localScale = {1, 1, 1};
    driver.RunFrames(2);
    EXPECT_EQ(BoxOf(t.rotationHandle->gameObject()), before);
}

// Picture and slide slots show the empty look (dimmed face, frame and "+") until they hold a picture,
// and again once it is taken away; a tap asks for a picture only while the slot is empty.
TEST_F(ConstructorScreenTest, EmptySlotsShowTheirHintUntilFilled) {
    auto texture = std::make_shared<graphics::Texture>(4, 4);
    auto sprite = graphics::Sprite::Create(texture, {0, 0, 4, 4}, {0.5f, 0.5f});
    std::vector<ui::Image*> slots{screen.targetDisplay.Get(), screen.slidePickPreview.Get()};
    for (const auto& d : screen.slideDisplays) slots.push_back(d.Get());
    driver.RunFrame();
    for (ui::Image* slot : slots) {
        engine::SceneObject* hint = slot->gameObject().FindChild("EmptySlot");
        ASSERT_NE(hint, nullptr) << slot->gameObject().name();
        EXPECT_TRUE(hint->activeSelf()) << slot->gameObject().name();
        EXPECT_LT(slot->color.a, 1) << slot->gameObject().name();
        // A tap asks for a picture only while the slot is empty.
        auto* empty = slot->gameObject().GetComponent<EmptySlot>();
        ASSERT_NE(empty, nullptr);
        int taps = 0;
        empty->fill = [&taps] { ++taps; };
        empty->OnPointerClick({});
        slot->sprite = sprite;
        driver.RunFrame();
        // The construction area keeps its frame around the picture; the other slots show the picture alone.
        const bool framed = slot == screen.targetDisplay.Get();
        EXPECT_EQ(hint->activeSelf(), framed) << slot->gameObject().name();
        EXPECT_FALSE(hint->FindChild("Plus")->activeSelf()) << slot->gameObject().name();
        empty->OnPointerClick({});
        EXPECT_EQ(taps, 1) << slot->gameObject().name();
        EXPECT_EQ(slot->color, engine::Color::White());
        slot->sprite = nullptr;
        driver.RunFrame();
        EXPECT_TRUE(hint->activeSelf()) << slot->gameObject().name();
        EXPECT_TRUE(hint->FindChild("Plus")->activeSelf()) << slot->gameObject().name();
    }
}

TEST_F(ConstructorScreenTest, APictureThatCannotBeLoadedNamesItsField) {
    std::ofstream(dir / "broken.png") << "not a picture";
    Construction c;
    c.targetPicture = dir / "broken.png";
    ConstructionLoader loader(driver, screen, picker);
    auto loaded = loader.Load(c);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with("target.picture: ")) << loaded.error().message;
}

}  // namespace
}  // namespace arcon::layouts
