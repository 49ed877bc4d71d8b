/*
 * Checks how the management client reports failures and how the tools treat their target list when
 * a refresh fails. The first test brings about one cause after another on a single service and
 * compares status, result code and message. The second breaks the keys and then the address, and
 * expects the list entry to survive until a delete succeeds. Simulated clocks decide whether a
 * target is still processing and whether a request's time is accepted.
 */
#include "vws/vws_client.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/crypto/crypto.h"
#include "vws/target_listing.h"
#include "vws_fixture.h"

namespace arcon::vws {
namespace {

using std::chrono::milliseconds;
using testing::VwsFixture;

class VwsClientTest : public VwsFixture {
protected:
    // An empty secret stands for the service's own, so a test passes one only to get a wrong
    // signature. Retry waits advance the simulated clocks. The sleeper captures this test, so the
    // client must not outlive it.
    VwsClient Client(std::string secret = {}) {
        VwsClient c({services_->VwsUrl(), services_->credentials().accessKey,
                     secret.empty() ? services_->credentials().secretKey : secret});
        c.SetSleeper([this](milliseconds span) { Advance(span); });
        return c;
    }

    // Returns the new target's id, or an empty string after a recorded failure, since EXPECT does
    // not end the test.
    std::string CreatePoster(VwsClient& c, const std::string& name = "Poster") {
        auto bytes = fs::ReadText(WritePicture(name + ".png", 7));
        auto created = c.CreateTarget(CreateTargetBody(name, 1, crypto::Base64Encode(*bytes), ""));
        EXPECT_TRUE(created.has_value()) << created.error().message;
        return created ? created->target_id : std::string();
    }
};

// Each cause of failure comes back with its status and result code, and a message that says what to
// check, never a JSON parser's complaint about an answer that was no JSON.
TEST_F(VwsClientTest, FailuresCarryStatusResultCodeAndAOneLineCause) {
    VwsClient good = Client();
    const std::string id = CreatePoster(good);

    VwsClient wrongKey = Client(std::string(40, 'b'));
    auto refused = wrongKey.ListTargets();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().httpStatus, 401);
    EXPECT_EQ(refused.error().resultCode, "AuthenticationFailure");
    EXPECT_EQ(refused.error().message,
              "VWS refused the keys (401 AuthenticationFailure): check ARCON_VWS_ACCESS_KEY and "
              "ARCON_VWS_SECRET_KEY");

    // Nothing is expected to listen on port 1, so the connection is refused before any HTTP answer
    // exists.
    VwsClient closed({"http://127.0.0.1:1", "a", "b"});
    auto unreachable = closed.DatabaseSummary();
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(unreachable.error().IsTransport());
    EXPECT_EQ(unreachable.error().message, "cannot connect to http://127.0.0.1:1: connection refused");

    auto unknown = good.TargetSummary("0123456789abcdef0123456789abcdef");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_TRUE(unknown.error().IsUnknownTarget());
    EXPECT_NE(unknown.error().message.find("no target 0123456789abcdef0123456789abcdef"), std::string::npos);

    // A different picture under the same name makes the name the one thing that clashes.
    auto picture = fs::ReadText(WritePicture("other.png", 8));
    auto taken = good.CreateTarget(CreateTargetBody("Poster", 1, crypto::Base64Encode(*picture), ""));
    ASSERT_FALSE(taken.has_value());
    EXPECT_TRUE(taken.error().IsNameTaken());

    auto badPicture =
        good.CreateTarget(CreateTargetBody("Other", 1, crypto::Base64Encode("not a picture"), ""));
    ASSERT_FALSE(badPicture.has_value());
    EXPECT_EQ(badPicture.error().resultCode, "BadImage");
    EXPECT_NE(badPicture.error().message.find("JPEG or PNG file, RGB or greyscale"), std::string::npos);

    // The clocks have not been moved past processing since the poster was created, so the service
    // still refuses to delete it.
    auto processing = good.DeleteTarget(id);
    ASSERT_FALSE(processing.has_value());
    EXPECT_EQ(processing.error().resultCode, "TargetStatusProcessing");

    // The tool's clock six minutes ahead of the service's.
    toolClock_.Advance(milliseconds(6 * 60 * 1000));
    auto skewed = good.DatabaseSummary();
    ASSERT_FALSE(skewed.has_value());
    EXPECT_EQ(skewed.error().resultCode, "RequestTimeTooSkewed");
    EXPECT_NE(skewed.error().message.find("clock"), std::string::npos);
}

// Only the service's word that it does not hold a target removes the target's entry.
TEST_F(VwsClientTest, RefreshDropsAnEntryOnlyForAnUnknownTarget) {
    // The target is created through the client directly, so the listing that follows is what
    // brings it into the tools' list.
    const std::string id = CreatePoster(tools_->client());
    ASSERT_TRUE(tools_->GetAllTargetNames().has_value());
    ASSERT_EQ(tools_->vtc.targetSummaryList.size(), 1u);

    // A refused refresh (wrong keys here; a timeout alike) keeps the entry.
    tools_->secret_key = std::string(40, 'b');
    EXPECT_FALSE(tools_->UpdateTargetInformation(id).has_value());
    ASSERT_EQ(tools_->vtc.targetSummaryList.size(), 1u);
    EXPECT_EQ(tools_->vtc.targetSummaryList[0].target_id, id);

    // Unreachable service: the same.
    tools_->SetUrl("http://127.0.0.1:1");
    EXPECT_FALSE(tools_->UpdateTargetInformation(id).has_value());
    EXPECT_EQ(tools_->vtc.targetSummaryList.size(), 1u);

    // Both the address and the key were broken above, so both must be restored before the service
    // will take the delete.
    tools_->SetUrl(services_->VwsUrl());
    tools_->secret_key = services_->credentials().secretKey;
    // Six seconds take the target past its processing time; before that the delete would be
    // refused.
    Advance(milliseconds(6000));
    EXPECT_EQ(tools_->DeleteTarget(id), "Deleted");
    EXPECT_TRUE(tools_->vtc.targetSummaryList.empty());
}

}  // namespace
}  // namespace arcon::vws
