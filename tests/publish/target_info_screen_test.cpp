/*
 * Publishes a target through the constructor screen, then looks it up on the target info screen
 * against the same local content service. The order matters: the record must exist and the sign-in
 * must have given a token before the lookup by id. Waiting is done by running frames until a
 * condition holds.
 */
#include <string>

#include <gtest/gtest.h>

#include "content/content_constructor.h"
#include "layouts/admin_screens.h"
#include "platform/net/http_client.h"
#include "publish_fixture.h"

namespace arcon::publish::testing {
namespace {

TEST_F(PublishTest, TargetInfoScreenShowsThePublishedRecord) {
    layouts::Construction c;
    c.targetPicture = Picture("target.png", 64, 48, 1);
    c.targetName = "Озеро";
    Load(c);
    Publish();
    ASSERT_EQ(screen.statusLine->text, "Успех");

    layouts::TargetInfoScreen info =
        layouts::TargetInfoScreen::Build(driver->canvas(), services->ContentUrl());
    driver->RunFrame();
    auto runUntil = [this](const std::function<bool()>& done) {
        net::HttpClient& client = net::HttpClient::Shared();
        for (int i = 0; i < 100000 && !done(); ++i) {
            if (client.pendingCount() > 0) client.Wait(std::chrono::milliseconds(10));
            driver->RunFrame();
        }
        // Asked once more so that running out of rounds gives false, which fails the caller's
        // ASSERT_TRUE.
        return done();
    };
    ASSERT_TRUE(headless::ScriptedInput::Type(*info.loginInput, services->credentials().login));
    ASSERT_TRUE(headless::ScriptedInput::Type(*info.passwordInput, services->credentials().password));
    ASSERT_TRUE(headless::ScriptedInput::Click(*info.signInButton));
    ASSERT_TRUE(runUntil([&] { return info.accesor->HasToken(); }));

    // Publishing left the id in this shared package.
    const std::string id = std::to_string(content::ContentConstructor::contentPackage.target_id);
    ASSERT_TRUE(headless::ScriptedInput::Type(*info.targetIdInput, id));
    ASSERT_TRUE(headless::ScriptedInput::Click(*info.showButton));
    ASSERT_TRUE(runUntil([&] { return info.accesor->queriesFinished() == 1; }));
    EXPECT_EQ(info.nameValue->text, "Озеро");
    EXPECT_FALSE(info.dateValue->text.empty());
    EXPECT_EQ(info.info->TargetId(), id);

    // A typed id that is no number sends nothing.
    ASSERT_TRUE(headless::ScriptedInput::Type(*info.targetIdInput, "12a"));
    ASSERT_TRUE(headless::ScriptedInput::Click(*info.showButton));
    driver->RunFrames(3);
    // Still 1 from the lookup above: a finished query for "12a" would have raised the count.
    EXPECT_EQ(info.accesor->queriesFinished(), 1);
}

}  // namespace
}  // namespace arcon::publish::testing
