/*
 * Runs the tools component against a local service and checks both the strings its calls return
 * and the summary list it keeps. The service tests mostly upload, advance the clocks past
 * processing, then update or delete and compare vtc.targetSummaryList. Time is simulated, so
 * processing delays, retry waits and pacing can be checked as exact numbers. Two tests stand apart
 * from the fixture: one runs the pacer on its own fake clock, the other talks to a small HTTP
 * server it starts itself.
 */
#include <thread>

#include <fmt/core.h>
#include <httplib.h>
#include <unistd.h>

#include "platform/json/reader.h"
#include "platform/ui/label.h"
#include "vws/vws_records.h"
#include "vws_fixture.h"

namespace arcon::vws {
namespace {

using std::chrono::milliseconds;
using testing::VwsFixture;

class VuforiaToolsTest : public VwsFixture {};

TEST_F(VuforiaToolsTest, TargetLifecycleKeepsTheSummaryListInOrder) {
    auto names = tools_->GetAllTargetNames();
    ASSERT_TRUE(names.has_value()) << names.error().message;
    EXPECT_TRUE(names->empty());
    EXPECT_TRUE(tools_->vtc.targetSummaryList.empty());

    EXPECT_EQ(tools_->UploadImageTarget("Poster", 1.0f, WritePicture("a.png", 1), true, "bWV0YQ=="), "true");
    EXPECT_EQ(tools_->UploadImageTarget("Flyer", 0.5f, WritePicture("b.png", 2), true, "bWV0YQ=="), "true");
    EXPECT_EQ(tools_->UploadImageTarget("Card", 2.0f, WritePicture("c.png", 3), false, ""), "true");
    ASSERT_EQ(tools_->vtc.targetSummaryList.size(), 3u);
    EXPECT_EQ(tools_->vtc.targetSummaryList[0].target_name, "Poster");
    EXPECT_EQ(tools_->vtc.targetSummaryList[0].status, "processing");

    // The same name, in any case, is refused before any request.
    EXPECT_EQ(tools_->UploadImageTarget("Poster", 1.0f, WritePicture("d.png", 4), true, ""), "nameError");
    EXPECT_EQ(tools_->UploadImageTarget("pOSTER", 1.0f, WritePicture("d.png", 4), true, ""), "nameError");
    EXPECT_TRUE(Logged("That target name already exists pick another one!"));

    // Six seconds outlast the processing time, so the next listing can report the final status and
    // a rating.
    Advance(milliseconds(6000));
    names = tools_->GetAllTargetNames();
    ASSERT_TRUE(names.has_value()) << names.error().message;
    EXPECT_EQ(*names, (std::vector<std::string>{"Poster", "Flyer", "Card"}));
    // This is a reference to the live vector, so the checks after the update and the deletes see
    // its current contents. The ids are copied, because entries shift when one is erased.
    const auto& list = tools_->vtc.targetSummaryList;
    std::string posterId = list[0].target_id;
    std::string flyerId = list[1].target_id;
    std::string cardId = list[2].target_id;
    EXPECT_EQ(list[0].status, "success");
    EXPECT_GT(list[0].tracking_rating, 0);
    clock::DateTime day = clock::ToUtc(start_);
    // The month comes first: a start on 10 December 2019 is expected as 12/10/2019.
    EXPECT_EQ(list[0].upload_date, fmt::format("{:02}/{:02}/{:04}", day.month, day.day, day.year));

    // An update keeps the entry where it was.
    std::string updated =
        tools_->UpdateTarget(flyerId, std::string("Flyer \"B\""), 0.75f, std::nullopt, false, std::nullopt);
    EXPECT_NE(updated, "fail");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].target_id, flyerId);
    EXPECT_EQ(list[1].target_name, "Flyer \"B\"");
    EXPECT_FALSE(list[1].active_flag);

    // The name holds quotes, so it matches only if they survive the JSON written for the update
    // and the JSON read back here.
    auto record = json::Read<VtTargetResultCode>(tools_->ReturnCharacterName(flyerId));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->target_record.name, "Flyer \"B\"");
    EXPECT_FLOAT_EQ(record->target_record.width, 0.75f);

    auto duplicates = json::Read<DuplicatesList>(tools_->CheckDuplicates(posterId));
    ASSERT_TRUE(duplicates.has_value());
    EXPECT_TRUE(duplicates->similar_targets.empty());

    // A target updated while processing is refused; the refresh still runs.
    EXPECT_EQ(tools_->UpdateTarget(flyerId, std::nullopt, 1.0f, std::nullopt, true, std::nullopt), "fail");
    EXPECT_TRUE(Logged("requestError: HTTP/1.1 403"));

    // Poster was not updated, so it is no longer processing and can be deleted; Flyer has just
    // been refused for that reason.
    EXPECT_EQ(tools_->DeleteTarget(posterId), "Deleted");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].target_id, flyerId);
    EXPECT_EQ(list[1].target_id, cardId);
    EXPECT_EQ(tools_->DeleteTarget(posterId), "fail");
    // A refused delete must leave the remaining entries alone.
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(VuforiaToolsTest, UpdateOfATargetWithoutAnEntryAppendsIt) {
    EXPECT_EQ(tools_->UploadImageTarget("Poster", 1.0f, WritePicture("a.png", 1), true, ""), "true");
    EXPECT_EQ(tools_->UploadImageTarget("Flyer", 1.0f, WritePicture("b.png", 2), true, ""), "true");
    std::string posterId = tools_->vtc.targetSummaryList[0].target_id;
    // Dropping the entry by hand leaves Flyer at index 0. The update then has no place to keep, so
    // Poster comes back at index 1.
    tools_->vtc.targetSummaryList.erase(tools_->vtc.targetSummaryList.begin());
    Advance(milliseconds(6000));
    EXPECT_NE(tools_->UpdateTarget(posterId, std::nullopt, 1.0f, std::nullopt, true, std::string("bWV0YQ==")),
              "fail");
    ASSERT_EQ(tools_->vtc.targetSummaryList.size(), 2u);
    EXPECT_EQ(tools_->vtc.targetSummaryList[1].target_id, posterId);
}

TEST_F(VuforiaToolsTest, RefusedAndUnreadableUploadsReportFalse) {
    fs::Path notAPicture = folder_ / "notes.txt";
    ASSERT_TRUE(fs::WriteText(notAPicture, "not a picture"));
    EXPECT_EQ(tools_->UploadImageTarget("Notes", 1.0f, notAPicture, true, ""), "false");
    EXPECT_TRUE(Logged("requestError: HTTP/1.1 422"));
    // A file that cannot be read gives the same "false" as a picture the service refuses.
    EXPECT_EQ(tools_->UploadImageTarget("Missing", 1.0f, folder_ / "missing.png", true, ""), "false");
    EXPECT_TRUE(tools_->vtc.targetSummaryList.empty());
}

TEST_F(VuforiaToolsTest, WrongKeysFail) {
    // The secret changes in the tools alone, so their signatures no longer match the service's and
    // it answers 401.
    tools_->secret_key = std::string(40, '0');
    EXPECT_EQ(tools_->GetAccountSummary(), "fail");
    EXPECT_TRUE(Logged("requestError: HTTP/1.1 401"));
    // The keys never reach the log.
    for (const auto& line : log_.lines)
        EXPECT_EQ(line.find(services_->credentials().accessKey), std::string::npos);
}

TEST_F(VuforiaToolsTest, TestUploadPollsUntilTheRatingIsShown) {
    auto* label = driver_->canvas().CreateChild("Rating")->AddComponent<ui::Label>();
    tools_->text = label;
    tools_->texture = testing::DetailedPicture(128, 7);
    // The service's processing time must pass along with the driver's frames, so each frame moves
    // the clocks by its own length in whole milliseconds. Without this hook the target would stay
    // "processing" and the polling would not end.
    int hook = driver_->engine().AddFrameHook(engine::FramePhase::Input, [this] {
        Advance(milliseconds(static_cast<int>(driver_->frameSeconds() * 1000)));
    });
    tools_->TestTestMethod("Test target");
    EXPECT_TRUE(Logged("TextureResolution: 128x128"));
    EXPECT_TRUE(Logged("Size: 0.0"));
    ASSERT_FALSE(tools_->testTargetId().empty());

    // 5 s of processing: the poll at 3 s sees "processing", the one at 6 s "success".
    driver_->RunSeconds(4);
    EXPECT_EQ(tools_->testTargetSummary().status, "processing");
    EXPECT_TRUE(label->text.empty());
    EXPECT_TRUE(driver_->RunUntil([&] { return tools_->RunningTaskCount() == 0; }, 600));
    EXPECT_EQ(tools_->testTargetSummary().status, "success");
    EXPECT_EQ(label->text, std::to_string(tools_->testTargetSummary().tracking_rating));
    EXPECT_FALSE(label->text.empty());
    driver_->engine().RemoveFrameHook(hook);
}

// Tests against a service that takes 2 requests a second, so that a third within the same second
// is refused.
class RateLimitedToolsTest : public VwsFixture {
protected:
    void Configure(local_services::LocalServicesOptions& options) override {
        options.vwsRequestsPerSecond = 2;
    }
};

TEST_F(RateLimitedToolsTest, TooManyRequestsIsWaitedOutAndTriedAgain) {
    EXPECT_NE(tools_->GetAccountSummary(), "fail");
    EXPECT_NE(tools_->GetAccountSummary(), "fail");
    EXPECT_TRUE(sleeps_.empty());
    // The third request in one second is answered 429; after the 1 s wait it goes through.
    EXPECT_NE(tools_->GetAccountSummary(), "fail");
    EXPECT_EQ(sleeps_, (std::vector<milliseconds>{milliseconds(1000)}));
}

TEST_F(RateLimitedToolsTest, RetriesStopAfterFiveWithTheWaitDoubling) {
    // With the clocks standing still during a wait, the one-second limit never clears and each
    // retry is refused again.
    sleepMovesClocks_ = false;
    tools_->GetAccountSummary();
    tools_->GetAccountSummary();
    EXPECT_EQ(tools_->GetAccountSummary(), "fail");
    // Five waits mean six requests in all, and 31 s of waiting before the call gives up with
    // "fail".
    EXPECT_EQ(sleeps_, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                                  milliseconds(8000), milliseconds(16000)}));
    EXPECT_TRUE(Logged("requestError: HTTP/1.1 429"));
}

TEST_F(RateLimitedToolsTest, ListingKeepsWithinItsRate) {
    // The service here allows 2 a second, fewer than the listing's 15: the 429s are waited out, and the
    // listing still completes.
    for (int i = 0; i < 3; ++i) {
        // A new second before each upload gives it a fresh allowance of requests.
        Advance(milliseconds(1000));
        EXPECT_EQ(
            tools_->UploadImageTarget("T" + std::to_string(i), 1.0f, WritePicture("p.png", 10 + i), true, ""),
            "true");
    }
    Advance(milliseconds(6000));
    auto names = tools_->GetAllTargetNames();
    ASSERT_TRUE(names.has_value()) << names.error().message;
    EXPECT_EQ(names->size(), 3u);
}

TEST(RequestPacerTest, SixteenthRequestWithinASecondWaits) {
    clock::FakeClock fake(clock::FromUtc(2019, 12, 10, 8, 5, 9));
    clock::ScopedClock scoped(fake);
    std::vector<milliseconds> waits;
    // The wait has to move the fake clock, as a real sleep would, so that the pacer finds the time
    // passed when it returns.
    Sleeper sleep = [&](milliseconds m) {
        waits.push_back(m);
        fake.Advance(m);
    };
    // The 15 requests fall at 0, 10, ... 140 ms and the clock then stands at 150 ms. The sixteenth
    // has to wait until the first is a second old: 1000 - 150 = 850 ms.
    RequestPacer pacer(15);
    for (int i = 0; i < 15; ++i) {
        pacer.BeforeRequest(sleep);
        fake.Advance(milliseconds(10));
    }
    EXPECT_TRUE(waits.empty());
    pacer.BeforeRequest(sleep);
    EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(850)}));
    // Two seconds later the earlier requests have all left the window, so no further wait is
    // added.
    fake.Advance(milliseconds(2000));
    pacer.BeforeRequest(sleep);
    EXPECT_EQ(waits.size(), 1u);
}

// A stand-in service for what the local one does not send: a Retry-After header and a DELETE answer
// with a body.
TEST(VuforiaRequestTest, HonoursRetryAfterAndReturnsDeletedForADelete) {
    httplib::Server server;
    int calls = 0;
    std::string seenAuthorization;
    // This handler runs on a server thread and writes plain variables, so the test reads them only
    // after the server has stopped and its thread is joined.
    server.Delete("/targets/x", [&](const httplib::Request& req, httplib::Response& res) {
        seenAuthorization = req.get_header_value("Authorization");
        if (calls++ == 0) {
            res.status = 429;
            res.set_header("Retry-After", "3");
            return;
        }
        res.set_content(R"({"result_code":"Success"})", "application/json");
    });
    // Binding before the thread starts gives a free port whose number is already known when the
    // URL is built.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    headless::HeadlessDriver driver;
    auto* tools = driver.canvas().CreateChild("t")->AddComponent<VuforiaTools>();
    tools->SetUrl("http://127.0.0.1:" + std::to_string(port));
    std::vector<milliseconds> waits;
    // The waits are recorded and not slept, so the 3 s cost no real time.
    tools->SetSleeper([&](milliseconds m) { waits.push_back(m); });
    std::string result = tools->DeleteTarget("x");
    server.stop();
    thread.join();

    EXPECT_EQ(result, "Deleted");
    EXPECT_EQ(calls, 2);
    ASSERT_FALSE(waits.empty());
    // The header's 3 s replace the 1 s with which the doubling waits otherwise begin.
    EXPECT_EQ(waits[0], milliseconds(3000));
    // Requests before set-up are signed with empty keys.
    EXPECT_TRUE(seenAuthorization.starts_with("VWS :"));
}

}  // namespace
}  // namespace arcon::vws
