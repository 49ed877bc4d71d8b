/*
 * Plays one staged upload on a headless screen, from the press that is refused for want of a
 * target to the finished history list. The fixture silences the log and builds the screen on the
 * driver's canvas, and time then passes in frames of half a second. Later checks depend on the
 * earlier steps, as the history lists what the run before it showed.
 */
#include "layouts/second_generation_screen.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/engine/debug_log.h"
#include "platform/graphics/texture.h"
#include "platform/headless/headless_driver.h"

namespace arcon::layouts {
namespace {

class SecondGenerationScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetSink hands back the sink it replaces, which TearDown puts back for the tests that
        // follow.
        previous = engine::DebugLog::SetSink([](std::string_view) {});
        screen = SecondGenerationScreen::Build(driver.canvas(), {});
        driver.SetFrameSeconds(0.5);
        driver.RunFrame();
    }
    void TearDown() override { engine::DebugLog::SetSink(std::move(previous)); }
    ui::Label& Find(engine::SceneObject& under, const std::string& name) {
        engine::SceneObject* o = under.FindChild(name);
        EXPECT_NE(o, nullptr) << name;
        return *o->GetComponent<ui::Label>();
    }

    engine::DebugLog::Sink previous;
    headless::HeadlessDriver driver;
    // Declared after the driver, so it is destroyed before the canvas it was built on.
    SecondGenerationScreen screen;
};

// "Загрузить" without a target says what is missing; with one, the step label follows the staged texts to
// a visible end, and "История" lists every text the run showed with its time.
TEST_F(SecondGenerationScreenTest, UploadShowsItsStepsAndTheHistoryListsThem) {
    ui::Label& step = Find(*screen.mainPanel, "UploadStep");
    ASSERT_TRUE(screen.stagedStatusButton->Press());
    EXPECT_EQ(step.text, "Сначала выберите цель кнопкой «Выбрать цель»");

    screen.imageManager->savedTargetImage = std::make_shared<graphics::Texture>(4, 4);
    ASSERT_TRUE(screen.stagedStatusButton->Press());
    driver.RunFrame();
    EXPECT_EQ(step.text, "Шаг 1 из 5: Сжатие изображений");
    // The texts change at 0, 2, 10, 14 and 18 s: 10.5 s falls in the third stage, and 8 s more
    // goes past the last change.
    driver.RunSeconds(10.5);
    EXPECT_EQ(step.text, "Шаг 3 из 5: Загрузка цели на сервер вуфории");
    driver.RunSeconds(8);
    EXPECT_EQ(step.text, "Готово: показ хода загрузки закончен");
    EXPECT_EQ(screen.statusLine->text, "Успех, рейтинг цели= 3/5");

    ASSERT_TRUE(screen.historyButton->Press());
    EXPECT_TRUE(screen.historyPanel->activeSelf());
    const std::string list = Find(*screen.historyPanel, "List").text;
    // Seconds are right-aligned in four columns, so 0 follows three spaces and 10 follows two.
    EXPECT_EQ(list,
              "   0 с   Сжатие изображений\n   2 с   Загрузка контента на сервер\n  10 с   Загрузка цели на "
              "сервер вуфории\n  14 с   Ожидание ответа\n  18 с   Успех, рейтинг цели= 3/5");
}

}  // namespace
}  // namespace arcon::layouts
