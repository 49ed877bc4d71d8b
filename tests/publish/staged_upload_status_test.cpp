/*
 * Checks the staged status control of the second generation screen: pressing it with a target
 * picture held plays a fixed series of status texts by game time. The local services of
 * PublishTest are not used, and the screen gets default settings. The fixture builds the screen
 * and runs a frame; the tests then press the control, step the headless driver and read the status
 * line. The last test covers the history control, which swaps two panels.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layouts/second_generation_screen.h"
#include "platform/engine/random.h"
#include "platform/graphics/texture.h"
#include "platform/headless/headless_driver.h"
#include "publish_fixture.h"

namespace arcon::publish::testing {
namespace {

class StagedStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Half a second is exact in binary, so the sums of frames in the tests hit the whole and
        // half seconds without rounding.
        driver.SetFrameSeconds(0.5);
        screen = layouts::SecondGenerationScreen::Build(driver.canvas(), {});
        driver.RunFrame();
    }
    void HoldTarget() { screen.imageManager->savedTargetImage = std::make_shared<graphics::Texture>(8, 8); }
    std::string Status() const { return screen.statusLine->text; }
    void Press() { ASSERT_TRUE(headless::ScriptedInput::Click(*screen.stagedStatusButton)); }

    LogCapture log;
    headless::HeadlessDriver driver;
    layouts::SecondGenerationScreen screen;
};

TEST_F(StagedStatusTest, PlaysTheTimedTextsOnGameTime) {
    HoldTarget();
    Press();
    EXPECT_EQ(Status(), "Сжатие изображений");
    EXPECT_TRUE(screen.constructor->deceptionDone);
    driver.RunSeconds(1.5);
    EXPECT_EQ(Status(), "Сжатие изображений");
    driver.RunSeconds(0.5);
    EXPECT_EQ(Status(), "Загрузка контента на сервер");

    // A paused clock holds the text, whatever the wall clock does.
    driver.engine().SetTimeScale(0);
    // At scale 1 these 200 frames of 0.5 s would be 100 s of game time, far past the last text; at
    // scale 0 none of it counts.
    driver.RunFrames(200);
    driver.AdvanceRealtime(60);
    driver.RunFrame();
    EXPECT_EQ(Status(), "Загрузка контента на сервер");
    driver.engine().SetTimeScale(1);

    // Counting from the press: 2 s so far, then 10, 14 and 18 s at the next checks.
    driver.RunSeconds(8);
    EXPECT_EQ(Status(), "Загрузка цели на сервер вуфории");
    driver.RunSeconds(4);
    EXPECT_EQ(Status(), "Ожидание ответа");
    Press();  // while playing: nothing
    // A second press does not start a second task beside the playing one.
    EXPECT_EQ(screen.stagedStatus->RunningTaskCount(), 1);
    driver.RunSeconds(4);
    EXPECT_EQ(Status(), "Успех, рейтинг цели= 3/5");
    EXPECT_FALSE(screen.constructor->deceptionDone);

    // Afterwards it plays again from the start.
    Press();
    EXPECT_EQ(Status(), "Сжатие изображений");
}

// Each text appears exactly at its time: the frame before, the previous text still shows.
TEST_F(StagedStatusTest, EachTextAppearsAtItsTimeAndNotAFrameBefore) {
    constexpr double kFrame = 0.25;
    driver.SetFrameSeconds(kFrame);
    HoldTarget();
    Press();
    struct Step {
        double at;
        std::string text;
    };
    const std::vector<Step> steps = {{2, "Загрузка контента на сервер"},
                                     {10, "Загрузка цели на сервер вуфории"},
                                     {14, "Ожидание ответа"},
                                     {18, "Успех, рейтинг цели= 3/5"}};
    double now = 0;
    std::string previous = "Сжатие изображений";
    for (const Step& step : steps) {
        // Stops one frame short of the step: for the text at 10 s, with now = 2, this runs 7.75 s,
        // and the next 0.25 s brings it.
        driver.RunSeconds(step.at - kFrame - now);
        EXPECT_EQ(Status(), previous) << "just before " << step.at << " s";
        driver.RunSeconds(kFrame);
        EXPECT_EQ(Status(), step.text) << "at " << step.at << " s";
        now = step.at;
        previous = step.text;
    }
}

TEST_F(StagedStatusTest, RatingIsAlwaysThree) {
    HoldTarget();
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        engine::Random::Seed(seed);
        Press();
        // Eighteen seconds play the series to its end, so the next press starts anew.
        driver.RunSeconds(18);
        EXPECT_EQ(Status(), "Успех, рейтинг цели= 3/5");
    }
}

TEST_F(StagedStatusTest, NothingWithoutATargetPicture) {
    // A marker text that a press without a picture must leave alone.
    screen.statusLine->text = "before";
    Press();
    EXPECT_EQ(Status(), "before");
    EXPECT_EQ(screen.stagedStatus->RunningTaskCount(), 0);
}

TEST_F(StagedStatusTest, HistoryControlSwapsThePanelsAndTwoCallsRestoreThem) {
    EXPECT_FALSE(screen.historyPanel->activeSelf());
    EXPECT_TRUE(screen.mainPanel->activeSelf());
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.historyButton));
    EXPECT_TRUE(screen.historyPanel->activeSelf());
    EXPECT_FALSE(screen.mainPanel->activeSelf());
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.historyButton));
    EXPECT_FALSE(screen.historyPanel->activeSelf());
    EXPECT_TRUE(screen.mainPanel->activeSelf());
}

}  // namespace
}  // namespace arcon::publish::testing
