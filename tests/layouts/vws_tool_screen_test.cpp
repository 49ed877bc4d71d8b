/*
 * Runs the target tool screens against local services started for the test, so that clicks,
 * requests and saved files are checked together. SetUp moves the data folder to a new temporary
 * directory, starts the services, draws a picture and prepares an uploader with the same keys as
 * the screens. A test then publishes what it needs, builds a screen on the driver's canvas and
 * runs frames until the list is idle before it reads rows or labels. The data folder and the log
 * sink are shared by the whole process, so TearDown puts both back.
 */
#include "layouts/vws_tool_screen.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layouts/admin_tool_screen.h"
#include "local_services/local_services.h"
#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/graphics/png_codec.h"
#include "platform/headless/headless_driver.h"
#include "platform/net/http_client.h"
#include "platform/settings/password_hash.h"

namespace arcon::layouts {
namespace {

class VwsToolScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = engine::DebugLog::SetSink([](std::string_view) {});
        // Six random bytes give twelve hex digits, which keeps test runs on one machine out of
        // each other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("arcon-vws-screen-" + crypto::ToHex(crypto::RandomBytes(6)));
        std::filesystem::create_directories(dir);
        // Read before the folder is replaced, as TearDown needs the old value.
        previousData = fs::DataFolder();
        fs::SetDataFolder(dir);
        local_services::LocalServicesOptions options;
        options.dataDir = dir;
        options.processingTime = std::chrono::milliseconds(0);
        options.passwordIterations = 1000;
        auto started = local_services::LocalServices::Start(options);
        ASSERT_TRUE(started) << started.error().message;
        local = std::move(*started);
        connection = {local->VwsUrl(), local->credentials().accessKey, local->credentials().secretKey};

        // A picture with edges, so that the service rates it.
        std::vector<uint8_t> pixels(64 * 64 * 3);
        // A checkerboard of 8 × 8 squares: i / 3 is the pixel, its remainder by 64 the column and
        // its quotient the row, so the three channels of a pixel agree. In the top row pixel 0
        // gives 0 + 0, even, hence 20, and pixel 8 gives 1 + 0, odd, hence 230.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = ((i / 3 % 64) / 8 + (i / 3 / 64) / 8) % 2 ? 230 : 20;
        auto png = graphics::EncodePng(pixels, 64, 64, 3, graphics::RowOrder::TopFirst);
        ASSERT_TRUE(png);
        picture = dir / "target.png";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before an upload reads it.
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));

        uploader = driver.canvas().CreateChild("Uploader")->AddComponent<vws::VuforiaTools>();
        uploader->vtc.accessKey = connection.accessKey;
        uploader->vtc.secretKey = connection.secretKey;
        uploader->SetUrl(connection.url);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp stopped it early, and local is then still
        // null. The services are stopped before their folder is removed.
        if (local) local->Stop();
        fs::SetDataFolder(previousData);
        std::filesystem::remove_all(dir);
        engine::DebugLog::SetSink(std::move(previous));
    }
    void Upload(const std::string& name) {
        driver.RunFrame();  // the uploader's set-up takes the keys
        auto uploaded = uploader->UploadTarget(name, 1, picture, true, "meta");
        // Two things are checked: that the call gave a result, and that the result is true. A
        // failed assertion here leaves this helper but not the test that called it.
        ASSERT_TRUE(uploaded && *uploaded) << name;
    }
    // Runs frames until the list has no work left and tells whether that happened before the
    // limit, so callers assert on it before they read the rows.
    bool Listed(VwsTargetList& list) {
        return driver.RunUntil([&] { return !list.busy(); }, 5000);
    }

    engine::DebugLog::Sink previous;
    std::filesystem::path dir;
    fs::Path previousData;
    std::unique_ptr<local_services::LocalServices> local;
    VwsConnection connection;
    std::filesystem::path picture;
    headless::HeadlessDriver driver;
    // Points at the component that SetUp adds to the canvas; the fixture does not delete it.
    vws::VuforiaTools* uploader = nullptr;
};

TEST_F(VwsToolScreenTest, GateLetsTheAdministratorListAndDeleteAPublishedTarget) {
    Upload("Озеро");
    settings::Settings s;
    s.adminLogins = {"anna"};
    // Settings hold the hash in its text form, not the password, so the gate has to check what is
    // typed against it.
    s.adminPasswordHash = settings::PasswordHash::Make("секрет", 1000).ToString();
    AdminToolScreen screen = AdminToolScreen::Build(driver.canvas(), s, connection);
    driver.SetFrameSeconds(0.5);

    // Nothing is shown or requested before the gate opens.
    ASSERT_TRUE(headless::ScriptedInput::Type(*screen.gate.loginInput, "anna"));
    ASSERT_TRUE(headless::ScriptedInput::Type(*screen.gate.passwordInput, "не тот"));
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.gate.loginButton));
    driver.RunSeconds(3);
    EXPECT_FALSE(screen.tool.root->activeInHierarchy());
    // Upload has already published a target, so a count of zero means that the list has not been
    // loaded, not that there is nothing to load.
    EXPECT_EQ(screen.tool.list->totalTargets(), 0u);

    // The login typed for the first attempt is still in its field, so just the password is entered
    // again.
    ASSERT_TRUE(headless::ScriptedInput::Type(*screen.gate.passwordInput, "секрет"));
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.gate.loginButton));
    driver.RunSeconds(2.5);
    ASSERT_TRUE(screen.tool.root->activeInHierarchy());
    driver.SetFrameSeconds(1.0 / 60);
    VwsTargetList& list = *screen.tool.list;
    ASSERT_TRUE(Listed(list));
    ASSERT_EQ(list.rows().size(), 1u) << screen.tool.progressLabel->text;
    const VwsTargetList::Row& row = list.rows()[0];
    EXPECT_TRUE(row.summaryRead);
    EXPECT_EQ(row.summary.target_name, "Озеро");
    EXPECT_EQ(row.summary.target_id, uploader->lastUploadedTargetId());
    // The row shows the state in Russian and the upload date year first.
    const std::string shown = row.object->FindChild("Summary")->GetComponent<ui::Label>()->text;
    EXPECT_TRUE(std::regex_search(shown, std::regex("^(обработана|в обработке|ошибка) · .* загружена "
                                                    "[0-9]{4}-[0-9]{2}-[0-9]{2}")))
        << shown;
    EXPECT_EQ(screen.tool.progressLabel->text, "Целей: 1");
    EXPECT_NE(screen.tool.databaseLabel->text.find("активных 1"), std::string::npos)
        << screen.tool.databaseLabel->text;

    // The first press only asks; the second deletes the target from the service.
    const std::string id = row.summary.target_id;
    // The id is copied first because the second press removes the row, after which the reference
    // to it must not be used.
    ui::Button& remove = *row.deleteButton;
    ASSERT_TRUE(headless::ScriptedInput::Click(remove));
    EXPECT_TRUE(list.FindRow(id)->armed);
    // The summary is the text "fail" once the target is gone, so a different answer shows that the
    // first press left the target in place.
    EXPECT_NE(uploader->GetTargetSummary(id), "fail");
    ASSERT_TRUE(headless::ScriptedInput::Click(remove));
    EXPECT_EQ(list.FindRow(id), nullptr);
    EXPECT_EQ(screen.tool.progressLabel->text, "Цель «Озеро» удалена");
    EXPECT_EQ(uploader->GetTargetSummary(id), "fail");

    // Asks the service again, so the zero below does not rest on the list having dropped its own
    // row.
    list.Refresh();
    ASSERT_TRUE(Listed(list));
    EXPECT_EQ(list.totalTargets(), 0u);
    EXPECT_EQ(screen.tool.progressLabel->text, "Целей: 0");
}

// The administrator tool screen's sound control signs in to the content server and registers the sample
// content file.
TEST_F(VwsToolScreenTest, SoundControlRegistersTheSampleFileOnTheContentServer) {
    settings::Settings s;
    s.adminLogins = {"anna"};
    s.adminPasswordHash = settings::PasswordHash::Make("секрет", 1000).ToString();
    // The content server has its own address and account, separate from the administrator's login
    // at the gate and from the VWS keys.
    s.contentUrl = local->ContentUrl();
    s.contentLogin = local->credentials().login;
    s.contentPassword = local->credentials().password;
    AdminToolScreen screen = AdminToolScreen::Build(driver.canvas(), s, connection);
    driver.SetFrameSeconds(0.5);
    ASSERT_TRUE(headless::ScriptedInput::Type(*screen.gate.loginInput, "anna"));
    ASSERT_TRUE(headless::ScriptedInput::Type(*screen.gate.passwordInput, "секрет"));
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.gate.loginButton));
    driver.RunSeconds(2.5);
    driver.SetFrameSeconds(1.0 / 60);
    ASSERT_NE(screen.uploadSoundButton, nullptr);
    ASSERT_TRUE(screen.uploadSoundButton->gameObject().activeInHierarchy());
    ASSERT_TRUE(headless::ScriptedInput::Click(*screen.uploadSoundButton));
    // The upload's two exchanges run on the shared client while frames go on.
    net::HttpClient& client = net::HttpClient::Shared();
    // The limit is in real time, because the exchanges go over real connections and do not follow
    // the driver's frame time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen.soundUploader->RunningTaskCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        // Waits for the network just when a request is pending; otherwise the frame below has to
        // run for the uploader to move on.
        if (client.pendingCount() > 0) client.Wait(std::chrono::milliseconds(10));
        driver.RunFrame();
    }
    // Tells a finished upload from a loop that ended at the deadline.
    EXPECT_EQ(screen.soundUploader->RunningTaskCount(), 0);
    // The uploading text is still on the label after the task has ended, and stands here for a
    // sign-in that passed.
    EXPECT_EQ(screen.uploadSoundStatus->text, server::SampleAudioUploader::kUploadingText)
        << "the sign-in did not go through";

    // The status stands beside its control, clear of the header's title and controls and of the tool's
    // first line, so that none of them covers it.
    auto box = [](const engine::SceneObject& o) {
        // Corners 0 and 2 lie diagonally, so the four numbers are the lowest x and y followed by
        // the highest x and y.
        const auto c = o.transform().GetWorldCorners();
        return std::array<float, 4>{c[0].x, c[0].y, c[2].x, c[2].y};
    };
    const auto status = box(screen.uploadSoundStatus->gameObject());
    const engine::SceneObject* others[] = {
        screen.gate.adminPanel->FindChild("Title"), &screen.backButton->gameObject(),
        &screen.logoutButton->gameObject(), &screen.uploadSoundButton->gameObject(),
        &screen.tool.databaseLabel->gameObject()};
    for (const engine::SceneObject* other : others) {
        // The title is looked up by name and may be missing, so it is checked before box
        // dereferences it.
        ASSERT_NE(other, nullptr);
        const auto b = box(*other);
        // Boxes are apart when one ends before the other begins on either axis. Touching edges
        // count as apart: a status ending at x = 100 clears a control starting at 100.
        const bool apart = status[2] <= b[0] || b[2] <= status[0] || status[3] <= b[1] || b[3] <= status[1];
        EXPECT_TRUE(apart) << other->name();
    }
}

TEST_F(VwsToolScreenTest, ListShowsTheFirstFiftyWhileStatisticsCoverEveryTarget) {
    // One more than the list shows, 51 against 50, is the smallest number that makes the two
    // counts differ.
    const size_t count = VwsTargetList::kMaxListed + 1;
    for (size_t i = 0; i < count; ++i) Upload("Цель " + std::to_string(i));
    VwsToolScreen screen = VwsToolScreen::Build(driver.canvas(), connection);
    VwsTargetList& list = *screen.list;
    // No Refresh is called, so the screen has to load its list by itself once it is built.
    ASSERT_TRUE(Listed(list));
    EXPECT_EQ(list.totalTargets(), count);
    EXPECT_EQ(list.rows().size(), VwsTargetList::kMaxListed);
    EXPECT_EQ(screen.progressLabel->text, "Целей: 51, показаны первые 50");

    list.SaveStatistics();
    // Saving goes on over later frames, so the labels and the file are read after the next wait.
    EXPECT_TRUE(list.busy());
    ASSERT_TRUE(Listed(list));
    EXPECT_EQ(screen.progressLabel->text, "Статистика сохранена: целей 51");
    EXPECT_EQ(screen.tools->vtc.targetSummaryList.size(), count);
    EXPECT_TRUE(fs::Exists(screen.tools->vtc.SaveFilePath()));
    EXPECT_EQ(screen.saveFileLabel->text, "Файл статистики: " + screen.tools->vtc.SaveFilePath().string());

    // The export needs no such wait: its labels and files are checked straight after the call.
    list.ExportStatistics();
    EXPECT_EQ(screen.progressLabel->text, "CSV записаны");
    EXPECT_TRUE(fs::Exists(screen.tools->vtc.CsvPath()));
    EXPECT_TRUE(fs::Exists(screen.tools->vtc.TransposeCsvPath()));
    EXPECT_EQ(screen.csvLabel->text, "CSV по датам: " + screen.tools->vtc.CsvPath().string());
    EXPECT_EQ(screen.transposeCsvLabel->text,
              "CSV по целям: " + screen.tools->vtc.TransposeCsvPath().string());
}

TEST_F(VwsToolScreenTest, AnUnreadableRecordRefusesTheStatisticsAndStaysOnDisk) {
    // Written before the screen is built, so the tool meets the broken record from the start.
    ASSERT_TRUE(fs::WriteText(vws::VuforiaToolsConfiguration::DataFile(), "{broken"));
    VwsToolScreen screen = VwsToolScreen::Build(driver.canvas(), connection);
    ASSERT_TRUE(Listed(*screen.list));
    screen.list->SaveStatistics();
    // The refusal comes within the call itself, with no work left running.
    EXPECT_FALSE(screen.list->busy());
    EXPECT_TRUE(screen.progressLabel->text.starts_with("Статистика недоступна: "))
        << screen.progressLabel->text;
    // The text must be unchanged, since writing new statistics over a record that cannot be read
    // would lose what it held.
    EXPECT_EQ(*fs::ReadText(vws::VuforiaToolsConfiguration::DataFile()), "{broken");
}

}  // namespace
}  // namespace arcon::layouts
