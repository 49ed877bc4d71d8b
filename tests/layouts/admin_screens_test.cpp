/*
 * Drives the admin login gate on a headless canvas: the fixture silences the log and builds the
 * screen from two logins and a password hash, then the test types, clicks and moves simulated time
 * on.
 */
#include "layouts/admin_screens.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/engine/debug_log.h"
#include "platform/headless/headless_driver.h"
#include "platform/settings/password_hash.h"

namespace arcon::layouts {
namespace {

class AdminGateScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = engine::DebugLog::SetSink([](std::string_view) {});
        settings::Settings s;
        s.adminLogins = {"anna", "boris"};
        s.adminPasswordHash = settings::PasswordHash::Make("секрет", 1000).ToString();
        screen = AdminGateScreen::Build(driver.canvas(), s);
        // Both waits in the test, 1.5 and 0.5 seconds, are whole multiples of this frame length.
        driver.SetFrameSeconds(0.5);
        driver.RunFrame();
    }
    void TearDown() override { engine::DebugLog::SetSink(std::move(previous)); }
    void Try(const std::string& login, const std::string& password) {
        ASSERT_TRUE(headless::ScriptedInput::Type(*screen.loginInput, login));
        ASSERT_TRUE(headless::ScriptedInput::Type(*screen.passwordInput, password));
        ASSERT_TRUE(headless::ScriptedInput::Click(*screen.loginButton));
    }

    engine::DebugLog::Sink previous;
    headless::HeadlessDriver driver;
    AdminGateScreen screen;
};

TEST_F(AdminGateScreenTest, TypedCredentialsOpenTheGateTwoSecondsLater) {
    // The trailing space is not trimmed, so "boris " matches no login and the gate stays shut.
    Try("boris ", "секрет");
    EXPECT_EQ(screen.loginLabel->text, "boris ");
    EXPECT_EQ(screen.errorLabel->text, "Неправильный логин или пароль");
    Try("boris", "секрет");
    // At 1.5 seconds the panel must still stand; the next 0.5 completes the two seconds.
    driver.RunSeconds(1.5);
    EXPECT_TRUE(screen.loginPanel->activeSelf());
    driver.RunSeconds(0.5);
    EXPECT_FALSE(screen.loginPanel->activeSelf());
    EXPECT_TRUE(screen.adminPanel->activeInHierarchy());
}

}  // namespace
}  // namespace arcon::layouts
