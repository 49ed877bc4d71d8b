/*
 * Drives a login gate that compares typed credentials with a list of logins and one password hash,
 * then either hides its panel after two seconds of game time or shows an error text. The fixture
 * builds and wires the scene objects and sets the credentials before the first frame; tests then
 * submit a login through Try and step simulated time. The last two tests leave the login aside and
 * cover the external storage path obtained through the Android bridge.
 */
#include "server/admin_test_request.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/android/android_bridge.h"
#include "platform/android/desktop_android_bridge.h"
#include "platform/settings/password_hash.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "server/server_fixture.h"

namespace arcon::server {
namespace {

class AdminGateTest : public testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A quarter second is exact in binary, so summed frame times carry no rounding error into
        // the checks around the two-second limit.
        driver_->SetFrameSeconds(0.25);
        engine::SceneObject* panel = canvas().CreateChild("LoginPanel");
        gate_ = canvas().CreateChild("Gate")->AddComponent<AdminTestRequest>();
        gate_->loginField = panel->CreateChild("Login")->AddComponent<ui::Label>();
        gate_->passwordField = panel->CreateChild("Password")->AddComponent<ui::InputField>();
        gate_->passwordField->contentType = ui::InputContentType::Password;
        gate_->ErrorField = panel->CreateChild("Error")->AddComponent<ui::Label>();
        gate_->loginPanel = panel;
        panel_ = panel;
        // kHash is a member initialiser, so it is ready before SetUp runs although it is declared
        // further down.
        gate_->SetCredentials({"director", "deputy"}, kHash);
        driver_->RunFrame();
    }

    void Try(const std::string& login, const std::string& password) {
        gate_->loginField->text = login;
        gate_->passwordField->SetText(password);
        gate_->CheckLogin();
    }

    // Few iterations keep the test quick; the form is the same as a real setting's.
    const std::string kHash = settings::PasswordHash::Make("Верный пароль 1", 1000).ToString();
    AdminTestRequest* gate_ = nullptr;
    engine::SceneObject* panel_ = nullptr;
};

TEST_F(AdminGateTest, EitherLoginWithThePasswordHidesThePanelTwoSecondsLater) {
    for (const char* login : {"director", "deputy"}) {
        // The first login leaves the panel hidden, so the second needs it shown again.
        panel_->SetActive(true);
        Try(login, "Верный пароль 1");
        EXPECT_EQ(gate_->user, login);
        // Seven frames reach 1.75 s, just short of the delay; two more reach 2.25 s, just past it.
        driver_->RunSeconds(1.75);
        EXPECT_TRUE(panel_->activeSelf()) << login;
        driver_->RunSeconds(0.5);
        EXPECT_FALSE(panel_->activeSelf()) << login;
        EXPECT_EQ(gate_->ErrorField->text, "");
    }
}

TEST_F(AdminGateTest, NearMissesAreRefused) {
    struct Case {
        const char* login;
        const char* password;
    };
    // Logins and passwords must match exactly: a trailing space or one letter in another case is
    // enough to refuse. The last case pairs the right password with an unlisted login.
    for (Case c : {Case{"director ", "Верный пароль 1"}, Case{"Director", "Верный пароль 1"},
                   Case{"director", "верный пароль 1"}, Case{"director", "Верный пароль 1 "}, Case{"", ""},
                   Case{"intruder", "Верный пароль 1"}}) {
        gate_->ErrorField->text.clear();
        Try(c.login, c.password);
        EXPECT_EQ(gate_->ErrorField->text, "Неправильный логин или пароль") << '"' << c.login << '"';
        // Three seconds outlast the delay, so a hide scheduled by mistake would show up here.
        driver_->RunSeconds(3);
        EXPECT_TRUE(panel_->activeSelf()) << '"' << c.login << '"';
    }
    EXPECT_FALSE(LogMentions("Верный"));
}

TEST_F(AdminGateTest, TwoChecksWithinTwoSecondsHideThePanelOnce) {
    // Preset so that the test can tell whether a successful check clears the label.
    gate_->ErrorField->text = "Неправильный логин или пароль";
    Try("director", "Верный пароль 1");
    driver_->RunSeconds(1);
    Try("deputy", "Верный пароль 1");
    // The earlier error text stays until the panel goes.
    EXPECT_EQ(gate_->ErrorField->text, "Неправильный логин или пароль");
    // The checks come at 0 s and 1 s. At 2.25 s the first delay is over; at 3.5 s a delay counted
    // from the second check would be over too, and no task may be left.
    driver_->RunSeconds(1.25);
    EXPECT_FALSE(panel_->activeSelf());
    driver_->RunSeconds(1.25);
    EXPECT_FALSE(panel_->activeSelf());
    EXPECT_EQ(gate_->RunningTaskCount(), 0);
}

TEST_F(AdminGateTest, APausedGameClockHoldsThePanel) {
    Try("director", "Верный пароль 1");
    engine().SetTimeScale(0);
    // Forty frames would be ten seconds at normal speed, and a further minute passes on the wall
    // clock. The panel may react to neither, since the delay counts scaled game time.
    driver_->RunFrames(40);
    driver_->AdvanceRealtime(60);
    driver_->RunFrame();
    EXPECT_TRUE(panel_->activeSelf());
    engine().SetTimeScale(1);
    driver_->RunSeconds(2.25);
    EXPECT_FALSE(panel_->activeSelf());
}

TEST_F(AdminGateTest, WithoutCredentialsOrWithAnUnreadableHashEveryoneIsRefused) {
    for (const std::string& hash :
         {std::string(), std::string("pbkdf2-sha256$x$y$z"), std::string("plain")}) {
        // The empty login is listed on purpose: Try("", "") then has a matching login, and only
        // the unusable hash can refuse it.
        gate_->SetCredentials({"director", ""}, hash);
        // "plain" equals the third stored string, which shows that a setting that is no valid hash
        // is not compared as a plain password.
        for (const char* password : {"Верный пароль 1", "", "plain"}) {
            gate_->ErrorField->text.clear();
            Try("director", password);
            EXPECT_EQ(gate_->ErrorField->text, "Неправильный логин или пароль");
        }
        gate_->ErrorField->text.clear();
        Try("", "");
        EXPECT_EQ(gate_->ErrorField->text, "Неправильный логин или пароль");
    }
    driver_->RunSeconds(3);
    EXPECT_TRUE(panel_->activeSelf());
    EXPECT_FALSE(LogMentions("plain"));
}

TEST_F(AdminGateTest, ExternalStorageComesFromTheBridge) {
    // The current bridge is shared static state, so the test sets it back to null. The expected
    // path also shows ".." being resolved: "card/.." cancels out.
    android::AndroidBridge::SetCurrent(
        std::make_shared<android::DesktopAndroidBridge>("/media/card/../sdcard"));
    EXPECT_EQ(gate_->GetAndroidExternalStoragePath(), "/media/sdcard");
    android::AndroidBridge::SetCurrent(nullptr);
    EXPECT_FALSE(gate_->GetAndroidExternalStoragePath().empty());
}

TEST(DesktopAndroidBridgeTest, OffersOnlyTheExternalStorageCalls) {
    android::DesktopAndroidBridge bridge("relative/card");
    auto file = bridge.CallStatic("android.os.Environment", "getExternalStorageDirectory");
    ASSERT_TRUE(file.has_value());
    auto path = (*file)->CallString("getAbsolutePath");
    ASSERT_TRUE(path.has_value());
    // A relative folder must come back as an absolute path that still ends in the given folders.
    EXPECT_TRUE(path->starts_with("/")) << *path;
    EXPECT_TRUE(path->ends_with("/relative/card")) << *path;
    EXPECT_FALSE((*file)->CallString("delete").has_value());
    EXPECT_FALSE(bridge.CallStatic("java.lang.Runtime", "getRuntime").has_value());
}

}  // namespace
}  // namespace arcon::server
