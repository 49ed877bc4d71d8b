/*
 * Runs the built arcon program as a user would and checks its exit status, output and files. One
 * helper starts `arcon serve` and turns the address and keys it prints into environment settings;
 * another runs a single `arcon vws` command to its end and collects the results. Tests that do not
 * start the server pass the plain environment, which makes the program use its embedded service.
 * Each command is a new process, so what one leaves for the next lies in the service or in the
 * test's folder. Across the tests, status 1 marks a failed operation and 2 a usage or settings
 * error.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs/file_system.h"
#include "platform/graphics/image_conversion.h"
#include "platform/json/value.h"
#include "support/recognition_scenes.h"
#include "vws_fixture.h"

namespace arcon::vws {
namespace {

namespace stdfs = std::filesystem;

const std::string kArcon = std::string(ARCON_BINARY_DIR) + "/src/app/arcon";

// What one finished command left behind. The status stays -1 when the process did not exit by
// itself, for example when a signal ended it.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Puts the program's path in front, since the first argument of a process is by convention its own
// name.
std::vector<std::string> Command(std::vector<std::string> args) {
    args.insert(args.begin(), kArcon);
    return args;
}

// Starts the program and returns its process id, which the caller must wait for. The given
// environment is the whole of the child's: nothing is inherited from the test process, so settings
// on the developer's machine cannot change a result.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions) {
    // posix_spawn takes arrays of non-const char pointers that end in a null pointer. The pointers
    // lead into these copies, which therefore have to live until the call returns.
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, kArcon.c_str(), actions, nullptr, argv.data(), envp.data()), 0);
    return pid;
}

// The `arcon serve` process, and `arcon vws` runs against it with its address and keys as settings.
class VwsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            stdfs::temp_directory_path() / ("arcon-vws-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier run with the same process id and test name may have left.
        stdfs::remove_all(folder_);
        stdfs::create_directories(folder_ / "config");
        auto png = graphics::EncodeToPNG(*testing::DetailedPicture(96, 5, graphics::TextureFormat::RGB24));
        ASSERT_TRUE(png.has_value());
        picture_ = (folder_ / "poster.png").string();
        ASSERT_TRUE(fs::WriteText(picture_, std::string(png->begin(), png->end())));
        // Settings, home and data all lie inside the test's folder, so the commands neither read
        // nor change the user's own.
        baseEnv_ = {"XDG_CONFIG_HOME=" + (folder_ / "config").string(), "HOME=" + folder_.string(),
                    "ARCON_DATA=" + (folder_ / "tool").string(), "PATH=/usr/bin:/bin"};
    }

    // The server is ended and waited for before its folder is removed, so it cannot write there
    // any more and does not stay behind as a zombie.
    void TearDown() override {
        // The check matters beyond tidiness: kill with a process id of -1 would signal every
        // process the user may signal.
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            int status = 0;
            ::waitpid(server_, &status, 0);
        }
        if (serverOut_ >= 0) ::close(serverOut_);
        stdfs::remove_all(folder_);
    }

    // Starts the server with its output on a pipe, reads the address and keys it prints, and
    // builds serveEnv_ from them. It must run before any call of Vws that relies on the default
    // environment.
    void StartServe() {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child has no use for the read end; its write end is now its standard output.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Targets stay "processing" long enough for the refused delete below, however slow the machine.
        server_ = Spawn(Command({"serve", "--data", (folder_ / "serve").string(), "--rate-limit", "0",
                                 "--processing-time", "8"}),
                        baseEnv_, &actions);
        // The parent's copy of the write end has to be closed too. Otherwise the read below would
        // never see end of file if the server exits early.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The read end stays open until TearDown, because a process that writes to a pipe without
        // a reader is ended by SIGPIPE.
        serverOut_ = out[0];

        std::map<std::string, std::string> lines;
        std::string buffer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Reading stops at the "data folder" line, or after 30 s if the server hangs.
        while (!lines.contains("data folder") && std::chrono::steady_clock::now() < deadline) {
            pollfd p{serverOut_, POLLIN, 0};
            // Each wait lasts at most a second, so the deadline is checked even when nothing
            // arrives.
            if (::poll(&p, 1, 1000) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::read(serverOut_, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<size_t>(n));
            // Only whole lines are taken; a line cut off by the end of a chunk stays in the buffer
            // until the rest arrives.
            for (size_t eol; (eol = buffer.find('\n')) != std::string::npos; buffer.erase(0, eol + 1)) {
                std::string line = buffer.substr(0, eol);
                if (size_t colon = line.find(": "); colon != std::string::npos)
                    lines[line.substr(0, colon)] = line.substr(colon + 2);
            }
        }
        ASSERT_TRUE(lines.contains("VWS secret key")) << "arcon serve printed too little";
        accessKey_ = lines["VWS access key"];
        serveEnv_ = baseEnv_;
        serveEnv_.push_back("ARCON_VWS_URL=" + lines["VWS service"]);
        serveEnv_.push_back("ARCON_VWS_ACCESS_KEY=" + accessKey_);
        // The secret key must stay the last entry: tests that need a wrong one replace
        // serveEnv_.back().
        serveEnv_.push_back("ARCON_VWS_SECRET_KEY=" + lines["VWS secret key"]);
    }

    // Runs one command and waits for it: {"list"} becomes `arcon vws list`. Without an environment
    // of its own it uses serveEnv_, which is empty until StartServe has filled it.
    CliRun Vws(std::vector<std::string> args, const std::vector<std::string>* env = nullptr) {
        args.insert(args.begin(), "vws");
        // Output goes to files and not to pipes, so a long output cannot block the child while the
        // parent waits. The next run overwrites them, which is why the text is copied into the
        // result.
        stdfs::path outFile = folder_ / "out.txt", errFile = folder_ / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With /dev/null as input the command is not on a terminal, so it cannot stop to ask a
        // question.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = Spawn(Command(args), env != nullptr ? *env : serveEnv_, &actions);
        posix_spawn_file_actions_destroy(&actions);
        CliRun run;
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = fs::ReadText(outFile).value_or("");
        run.err = fs::ReadText(errFile).value_or("");
        return run;
    }

    // Counts line ends, so a last line without one is not counted: "a\nb" gives 1.
    static size_t Lines(const std::string& text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    stdfs::path folder_;
    std::string picture_;
    // The environment without service address or keys.
    std::vector<std::string> baseEnv_;
    // The same with the address and keys of the running server added.
    std::vector<std::string> serveEnv_;
    std::string accessKey_;
    // Stays -1 while no server runs, which tells TearDown that there is nothing to end.
    pid_t server_ = -1;
    int serverOut_ = -1;
};

TEST_F(VwsCommandTest, ManagesTargetsOfArconServe) {
    StartServe();
    CliRun list = Vws({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // An empty database prints nothing at all, so a script reading the list sees no lines.
    EXPECT_EQ(list.out, "");

    CliRun add = Vws({"add", "--name", "Poster", "--image", picture_});
    ASSERT_EQ(add.status, 0) << add.err;
    // The id is the first line of the output.
    std::string id = add.out.substr(0, add.out.find('\n'));
    EXPECT_EQ(id.size(), 32u);

    CliRun second = Vws({"add", "--name", "Flyer", "--image", picture_, "--width", "0.5", "--inactive"});
    ASSERT_EQ(second.status, 0) << second.err;
    std::string flyer = second.out.substr(0, second.out.find('\n'));

    // A refused upload names the service's answer, not the unreadable "fail" that follows it.
    std::vector<std::string> wrongSecret = serveEnv_;
    wrongSecret.back() = "ARCON_VWS_SECRET_KEY=" + std::string(40, 'b');
    CliRun refused = Vws({"add", "--name", "Refused", "--image", picture_}, &wrongSecret);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(
        refused.err,
        "arcon vws add: VWS refused the keys (401 AuthenticationFailure): check ARCON_VWS_ACCESS_KEY and "
        "ARCON_VWS_SECRET_KEY\n");

    // The lower-case name clashes with "Poster", as case does not count when names are compared.
    CliRun duplicate = Vws({"add", "--name", "poster", "--image", picture_});
    EXPECT_EQ(duplicate.status, 1);
    EXPECT_EQ(duplicate.err, "arcon vws add: a target named 'poster' exists already\n");

    list = Vws({"list"});
    // Targets come in the order they were added, id and name parted by a tab. The refused and the
    // duplicate upload have left nothing behind.
    EXPECT_EQ(list.out, id + "\tPoster\n" + flyer + "\tFlyer\n");

    // Not on a terminal, a delete needs --yes.
    CliRun unconfirmed = Vws({"delete", id});
    EXPECT_EQ(unconfirmed.status, 2);
    EXPECT_NE(unconfirmed.err.find("--yes"), std::string::npos) << unconfirmed.err;

    // With the confirmation given, what remains in the way is the service, where Poster is still
    // processing.
    CliRun deleteProcessing = Vws({"delete", "--yes", id});
    EXPECT_EQ(deleteProcessing.status, 1);
    EXPECT_EQ(Lines(deleteProcessing.err), 1u);
    EXPECT_NE(deleteProcessing.err.find("(403 TargetStatusProcessing)"), std::string::npos)
        << deleteProcessing.err;

    // The local service processes a new target for 8 s here; then the second one is waited for too.
    CliRun wait = Vws({"wait", id, "--timeout", "30"});
    ASSERT_EQ(wait.status, 0) << wait.err;
    EXPECT_NE(wait.out.find("\n  \"status\": \"success\",\n"), std::string::npos) << wait.out;

    CliRun waitFlyer = Vws({"wait", flyer, "--timeout", "30"});
    ASSERT_EQ(waitFlyer.status, 0) << waitFlyer.err;

    // Width and active flag that are not given stay as they were.
    CliRun update = Vws({"update", flyer, "--name", "Flyer, big"});
    EXPECT_EQ(update.status, 0) << update.err;
    CliRun raw = Vws({"--raw", "target", flyer});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_NE(raw.out.find(R"("active_flag":false,"name":"Flyer, big","width":0.5)"), std::string::npos)
        << raw.out;

    CliRun duplicates = Vws({"duplicates", id});
    EXPECT_EQ(duplicates.status, 0) << duplicates.err;
    EXPECT_NE(duplicates.out.find("\"similar_targets\""), std::string::npos);

    CliRun summary = Vws({"summary"});
    EXPECT_EQ(summary.status, 0) << summary.err;
    CliRun save = Vws({"stats", "save"});
    EXPECT_EQ(save.status, 0) << save.err;
    CliRun exported = Vws({"stats", "export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    stdfs::path statistics = folder_ / "tool" / "Resources" / "VuforiaToolsData";
    EXPECT_EQ(exported.out, (statistics / "arcon-localRecoDataSave.csv").string() + "\n" +
                                (statistics / "transposearcon-localRecoDataSave.csv").string() + "\n");
    std::string csv = fs::ReadText(statistics / "arcon-localRecoDataSave.csv").value_or("");
    // The new name contains a comma, so its heading must be quoted; otherwise the header would
    // read as four columns instead of three.
    EXPECT_TRUE(csv.starts_with("Date,Poster,\"Flyer, big\"\n")) << csv;

    CliRun config = Vws({"config", "--wide-mode", "true"});
    EXPECT_EQ(config.status, 0);
    // The keys are reported as set but not shown, and the checks below make sure that the access
    // key does not reach the stored file either.
    EXPECT_EQ(
        config.out,
        "Server Access Keys\n  Access Key: set\n  Secret Key: set\nWindow Settings\n  Wide Mode: true\n");
    std::string stored = fs::ReadText(folder_ / "tool" / "VuforiaToolsConfiguration.json").value_or("");
    EXPECT_NE(stored.find("\"wideMode\":true"), std::string::npos);
    EXPECT_EQ(stored.find(accessKey_), std::string::npos);

    CliRun deleted = Vws({"delete", "-y", id});
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(deleted.out, "Deleted\n");
    // A second delete of the same id fails with the service's 404, not with a silent success.
    CliRun again = Vws({"delete", "--yes", id});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "arcon vws delete: VWS has no target " + id +
                             " (404 UnknownTarget): check the id with 'arcon vws list'\n");
}

TEST_F(VwsCommandTest, WithoutKeysUsesTheEmbeddedServiceAndReportsUsageErrors) {
    // Without keys the command falls back to the embedded service and says so in one line on
    // stderr, which keeps stdout clear for the list.
    CliRun list = Vws({"list"}, &baseEnv_);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(Lines(list.err), 1u);
    EXPECT_NE(list.err.find("embedded local service"), std::string::npos) << list.err;
    EXPECT_TRUE(stdfs::exists(folder_ / "tool" / "services"));

    CliRun noCommand = Vws({}, &baseEnv_);
    EXPECT_EQ(noCommand.status, 2);
    EXPECT_EQ(Lines(noCommand.err), 1u);

    // One key without the other is a settings error and not a reason to fall back to the embedded
    // service. The message must not repeat the key's value.
    std::vector<std::string> halfKeys = baseEnv_;
    halfKeys.push_back("ARCON_VWS_ACCESS_KEY=" + std::string(40, 'a'));
    CliRun settingsError = Vws({"summary"}, &halfKeys);
    EXPECT_EQ(settingsError.status, 2);
    EXPECT_EQ(Lines(settingsError.err), 1u);
    EXPECT_EQ(settingsError.err.find(std::string(40, 'a')), std::string::npos);

    // Nothing has been saved in this test, so the export has no data to work from and fails with
    // 1: the command itself was correct.
    CliRun noSave = Vws({"stats", "export"}, &baseEnv_);
    EXPECT_EQ(noSave.status, 1);
    EXPECT_EQ(Lines(noSave.err), 1u);
}

// The embedded default of a query: the target added through the embedded service is recognised in a photo
// of it once processed; an unrelated photo matches nothing, which is said on stderr only.
TEST_F(VwsCommandTest, QueryRecognisesAPhotoThroughTheEmbeddedQueryService) {
    const cv::Mat poster = arcon::testing::DrawPoster(31, cv::Size(320, 240));
    const std::string posterFile = (folder_ / "plakat.png").string();
    ASSERT_TRUE(cv::imwrite(posterFile, poster));
    arcon::testing::PhotoConditions conditions;
    conditions.minCoverage = 0.6;
    conditions.maxTiltDegrees = 40;
    // Writes the photo's JPEG bytes into the test's folder and returns the path for use as an
    // argument.
    auto write = [&](const std::string& name, const arcon::testing::Photo& photo) {
        const std::string file = (folder_ / name).string();
        EXPECT_TRUE(fs::WriteText(file, std::string(photo.jpeg.begin(), photo.jpeg.end())));
        return file;
    };
    const std::string photo = write(
        "photo.jpg",
        arcon::testing::TakePhoto(poster, arcon::testing::DrawClutter(3, cv::Size(640, 480)), 3, conditions));
    // The second photo is taken of a poster drawn from another seed, which is never uploaded,
    // under the same conditions as the first. A difference in the results therefore comes from the
    // picture.
    const std::string other =
        write("other.jpg",
              arcon::testing::TakePhoto(arcon::testing::DrawPoster(32, cv::Size(320, 240)),
                                        arcon::testing::DrawClutter(4, cv::Size(640, 480)), 4, conditions));

    CliRun add = Vws({"add", "--name", "plakat", "--width", "1", "--image", posterFile}, &baseEnv_);
    ASSERT_EQ(add.status, 0) << add.err;
    const std::string id = add.out.substr(0, add.out.find('\n'));
    // The query comes only after processing has ended, since until then the target is not there to
    // be recognised.
    ASSERT_EQ(Vws({"wait", id}, &baseEnv_).status, 0);

    CliRun found = Vws({"query", photo}, &baseEnv_);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, id + "\tplakat\n");
    EXPECT_NE(found.err.find("embedded local query service"), std::string::npos) << found.err;

    // Finding nothing is a successful query: the status is 0, stdout is empty and the message goes
    // to stderr.
    CliRun none = Vws({"query", other, "--target-data", "none"}, &baseEnv_);
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no target recognised in " + other), std::string::npos) << none.err;

    CliRun json = Vws({"query", "--json", "--max-results", "3", photo}, &baseEnv_);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(json.out.starts_with(R"({"result_code":"Success","results":[{"target_id":")" + id))
        << json.out;

    // Option values that are not accepted end with status 2, while a missing or unreadable picture
    // below ends with 1.
    EXPECT_EQ(Vws({"query", photo, "--max-results", "51"}, &baseEnv_).status, 2);
    EXPECT_EQ(Vws({"query", photo, "--target-data", "first"}, &baseEnv_).status, 2);
    CliRun missing = Vws({"query", (folder_ / "absent.jpg").string()}, &baseEnv_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent.jpg"), std::string::npos) << missing.err;
    ASSERT_TRUE(fs::WriteText(folder_ / "note.txt", "not a picture"));
    CliRun notPicture = Vws({"query", (folder_ / "note.txt").string()}, &baseEnv_);
    EXPECT_EQ(notPicture.status, 1);
    EXPECT_NE(notPicture.err.find("JPEG or PNG"), std::string::npos) << notPicture.err;

    // An address alone is not enough for a query; the message has to name the client key setting
    // that is absent.
    std::vector<std::string> urlOnly = baseEnv_;
    urlOnly.push_back("ARCON_VWQ_URL=http://127.0.0.1:9");
    CliRun usage = Vws({"query", photo}, &urlOnly);
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("ARCON_VWS_CLIENT_ACCESS_KEY"), std::string::npos) << usage.err;
}

// Each cause of failure is one line on stderr that names it and what to check, with exit status 1.
TEST_F(VwsCommandTest, FailuresNameTheirCauseInOneLine) {
    StartServe();
    // Returns a copy of the server's environment with one value replaced. It changes existing
    // entries only, so a key that serveEnv_ lacks would leave the copy as it was. Matching the "="
    // too keeps a longer name with the same beginning from being replaced.
    auto with = [this](const std::string& key, const std::string& value) {
        std::vector<std::string> env = serveEnv_;
        for (std::string& e : env)
            if (e.starts_with(key + "=")) e = key + "=" + value;
        return env;
    };
    const std::vector<std::string> wrongSecret = with("ARCON_VWS_SECRET_KEY", std::string(40, 'b'));
    const std::vector<std::string> closedPort = with("ARCON_VWS_URL", "http://127.0.0.1:1");
    // The name ends in .png but the content is text, so the refusal has to come from what the file
    // holds.
    const std::string notAPicture = (folder_ / "notes.png").string();
    ASSERT_TRUE(fs::WriteText(notAPicture, "these are notes, not a picture"));

    // A command, its environment and the exact stderr text without the line end. The environment
    // is held by pointer, so the vectors declared above must outlive the cases.
    struct Case {
        std::vector<std::string> args;
        const std::vector<std::string>* env;
        std::string err;
    };
    const std::string keys =
        "VWS refused the keys (401 AuthenticationFailure): check ARCON_VWS_ACCESS_KEY and "
        "ARCON_VWS_SECRET_KEY";
    const std::string unreachable = "cannot connect to http://127.0.0.1:1: connection refused";
    // Wrong keys and a closed port are each tried with two commands, because a failed list adds
    // that the last good target list is kept and a failed summary does not.
    const std::vector<Case> cases = {
        {{"list"}, &wrongSecret, "arcon vws list: " + keys + "; the last good target list is kept"},
        {{"summary"}, &wrongSecret, "arcon vws summary: " + keys},
        {{"list"}, &closedPort, "arcon vws list: " + unreachable + "; the last good target list is kept"},
        {{"summary"}, &closedPort, "arcon vws summary: " + unreachable},
        {{"target-summary", "nosuchid"},
         &serveEnv_,
         "arcon vws target-summary: VWS has no target nosuchid (404 UnknownTarget): check the id with 'arcon "
         "vws list'"},
        {{"add", "--name", "Notes", "--image", notAPicture},
         &serveEnv_,
         "arcon vws add: VWS refused the picture (422 BadImage): it must be a JPEG or PNG file, RGB or "
         "greyscale, at most 2.25 MB"},
    };
    for (const Case& c : cases) {
        CliRun run = Vws(c.args, c.env);
        EXPECT_EQ(run.status, 1) << c.args[0];
        // Comparing the whole text also proves that nothing else, such as a second line, was
        // printed.
        EXPECT_EQ(run.err, c.err + "\n");
    }
}

// A listing that fails is not saved over the last good one, so the statistics keep every target's
// history; without a whole list the statistics are not saved at all.
TEST_F(VwsCommandTest, StatisticsSurviveAFailedListing) {
    StartServe();
    // No listing has been made yet, so there is no target list to take statistics from and the
    // save is refused.
    CliRun early = Vws({"stats", "save"});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.err.find("run 'arcon vws list' first"), std::string::npos) << early.err;

    ASSERT_EQ(Vws({"add", "--name", "Poster", "--image", picture_}).status, 0);
    ASSERT_EQ(Vws({"list"}).status, 0);
    ASSERT_EQ(Vws({"summary"}).status, 0);
    CliRun saved = Vws({"--json", "stats", "save"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    auto savePath = json::Parse(saved.out);
    ASSERT_TRUE(savePath && savePath->IsObject()) << saved.out;
    const std::string saveFile = savePath->Find("save_file")->AsString();
    // The content is kept here to compare with the file after the failed commands.
    const std::string before = fs::ReadText(saveFile).value_or("");
    EXPECT_NE(before.find("\"target_name\":\"Poster\""), std::string::npos) << before;

    std::vector<std::string> wrongSecret = serveEnv_;
    wrongSecret.back() = "ARCON_VWS_SECRET_KEY=" + std::string(40, 'b');
    EXPECT_EQ(Vws({"list"}, &wrongSecret).status, 1);
    // With --refresh the save asks the service first; when that fails, the file must stay exactly
    // as it was.
    EXPECT_EQ(Vws({"stats", "save", "--refresh"}, &wrongSecret).status, 1);
    EXPECT_EQ(fs::ReadText(saveFile).value_or(""), before);

    // The last good list is still whole: a save keeps the target and its history.
    CliRun again = Vws({"stats", "save"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(fs::ReadText(saveFile).value_or("").find("\"target_name\":\"Poster\""), std::string::npos);
}

TEST_F(VwsCommandTest, JsonOutputsParseBack) {
    StartServe();
    // The option stands before the command here and after it in the listing below; both places are
    // accepted. The Cyrillic name checks that text outside ASCII survives the way to the service
    // and back.
    CliRun add = Vws({"--json", "add", "--name", "Афиша", "--image", picture_});
    ASSERT_EQ(add.status, 0) << add.err;
    auto added = json::Parse(add.out);
    ASSERT_TRUE(added && added->IsObject()) << add.out;
    const std::string id = added->Find("target_id")->AsString();
    EXPECT_EQ(added->Find("name")->AsString(), "Афиша");

    CliRun list = Vws({"list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    // The JSON takes a single line, so a script can read one answer per line.
    EXPECT_EQ(Lines(list.out), 1u);
    auto listed = json::Parse(list.out);
    ASSERT_TRUE(listed && listed->IsObject()) << list.out;
    const auto& targets = listed->Find("targets")->AsArray();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Find("target_id")->AsString(), id);
    // The listing runs within the server's 8 s of processing, so the status is not final yet.
    EXPECT_EQ(targets[0].Find("status")->AsString(), "processing");

    // These three commands must each print one JSON object that carries the result code.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--json", "summary"}, {"--json", "target-summary", id}, {"--json", "target", id}}) {
        CliRun run = Vws(args);
        EXPECT_EQ(run.status, 0) << run.err;
        auto parsed = json::Parse(run.out);
        EXPECT_TRUE(parsed && parsed->IsObject() && parsed->Find("result_code") != nullptr) << run.out;
    }
}

}  // namespace
}  // namespace arcon::vws
