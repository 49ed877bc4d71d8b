/*
 * Runs the built arcon through the shell and checks the exit code, stdout and stderr of its
 * publish command: with embedded services, as a dry run, with a faulty construction and against a
 * separate server process. Each test works in its own temporary folder, holding a copy of the
 * sample and a link to pictures drawn once for the suite. Shell sends both outputs to files in
 * that folder and reads them back into an Outcome, so a later run overwrites the files but not
 * earlier outcomes.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/crypto/crypto.h"
#include "platform/json/value.h"

namespace arcon::integration {
namespace {

namespace fs = std::filesystem;

const fs::path kArcon = fs::path(ARCON_BINARY_DIR) / "src/app/arcon";
const fs::path kPictures = fs::path(ARCON_BINARY_DIR) / "src/app/arcon_example_pictures";

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Inside single quotes the shell treats only the quote itself specially, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that does not exist yet gives an empty string, which the wait for the server's output
// relies on.
std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command line in `dir` with a clean arcon environment plus `env`.
Outcome Shell(const fs::path& dir, const std::string& command,
              const std::map<std::string, std::string>& env = {}) {
    // Settings inherited from the caller's environment would send the test to other services, so
    // they are unset, and the configuration folder is moved into `dir`. Entries of `env` follow
    // the removals and therefore take effect.
    std::string line =
        "cd " + Quote(dir.string()) +
        " && env -u ARCON_VWS_URL -u ARCON_VWS_ACCESS_KEY "
        "-u ARCON_VWS_SECRET_KEY -u ARCON_CONTENT_URL -u ARCON_CONTENT_LOGIN -u ARCON_CONTENT_PASSWORD "
        "-u ARCON_DATA XDG_CONFIG_HOME=" +
        Quote((dir / "config").string());
    for (const auto& [k, v] : env) line += " " + k + "=" + Quote(v);
    // The command goes in unquoted, so callers quote its parts where needed.
    line +=
        " " + command + " >" + Quote((dir / "out.txt").string()) + " 2>" + Quote((dir / "err.txt").string());
    Outcome r;
    const int status = std::system(line.c_str());
    // system() returns a wait status, not an exit code; -1 stands for a shell that did not exit
    // normally.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / "out.txt");
    r.err = Slurp(dir / "err.txt");
    return r;
}

class PublishCommandTest : public ::testing::Test {
protected:
    // The sample pictures are drawn once for the suite.
    static void SetUpTestSuite() {
        pictures =
            fs::temp_directory_path() / ("arcon-sample-pictures-" + crypto::ToHex(crypto::RandomBytes(6)));
        fs::create_directories(pictures);
        // The "." is the pictures folder, since Shell changes into it first; its out.txt and
        // err.txt land there too.
        Outcome drawn = Shell(pictures, Quote(kPictures.string()) + " .");
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    }
    static void TearDownTestSuite() { fs::remove_all(pictures); }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("arcon-publish-cli-" + crypto::ToHex(crypto::RandomBytes(6)));
        fs::create_directories(dir / "sample");
        fs::copy_file(fs::path(ARCON_SOURCE_DIR) / "examples/poster.json", dir / "sample/poster.json");
        fs::create_directory_symlink(pictures, dir / "sample/pictures");
    }
    // remove_all deletes the link to the pictures without following it, so the shared folder
    // survives for the next test.
    void TearDown() override { fs::remove_all(dir); }

    static inline fs::path pictures;

    std::string Arcon(const std::string& args) { return Quote(kArcon.string()) + " " + args; }

    fs::path dir;
};

TEST_F(PublishCommandTest, PublishesTheSampleAgainstTheEmbeddedServices) {
    Outcome r = Shell(dir, Arcon("publish --data data sample/poster.json"));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("s  Сжатие изображения..."), std::string::npos);
    // The last status, then the new target's id and name.
    const size_t success = r.out.find("s  Успех\n");
    ASSERT_NE(success, std::string::npos) << r.out;
    const std::string created = r.out.substr(success + std::string("s  Успех\n").size());
    // The length is in bytes: 32 for the id, then a tab, 11 Cyrillic letters of two bytes each, a
    // space and a line break, 57 together.
    EXPECT_EQ(created.size(), 32 + std::string("\tГорное озеро\n").size()) << created;
    EXPECT_TRUE(created.ends_with("\tГорное озеро\n")) << created;
    // One line on stderr says where the services run.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("embedded local services"), std::string::npos);

    Outcome list = Shell(dir, Arcon("vws --data data list"));
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The list prints the same id, tab and name line, so the whole of `created` can be searched
    // for.
    EXPECT_NE(list.out.find(created), std::string::npos) << list.out;

    // The same name again is refused before anything is uploaded.
    Outcome again = Shell(dir, Arcon("publish --data data sample/poster.json"));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("Имя цели уже занято: Горное озеро"), std::string::npos) << again.err;
    EXPECT_EQ(again.out.find("Соединение с сервером"), std::string::npos) << again.out;

    // --json: one document with the outcome.
    Outcome json = Shell(dir, Arcon("publish --json --quiet --data data --name Второе sample/poster.json"));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // With --quiet even the line about the embedded services is gone from stderr.
    EXPECT_EQ(json.err, "");
    auto doc = json::Parse(json.out);
    ASSERT_TRUE(doc && doc->IsObject()) << json.out;
    EXPECT_TRUE(doc->Find("ok")->AsBool());
    EXPECT_EQ(doc->Find("target_id")->AsString().size(), 32u);
    EXPECT_EQ(doc->Find("name")->AsString(), "Второе");
    EXPECT_EQ(doc->Find("status")->AsString(), "Успех");
}

TEST_F(PublishCommandTest, DryRunPrintsThePackageAndSendsNothing) {
    Outcome r = Shell(dir, Arcon("publish --dry-run --data data sample/poster.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // No data folder means that the embedded services were not set up for a dry run.
    EXPECT_FALSE(fs::exists(dir / "data"));
    auto package = json::Parse(r.out);
    ASSERT_TRUE(package) << r.out;
    EXPECT_TRUE(package->Find("vk")->AsBool());
    EXPECT_EQ(package->Find("teleLink")->AsString(), "https://t.me/gornoe_ozero");
    EXPECT_TRUE(package->Find("textString")->AsString().starts_with("Добро пожаловать"));
    // The text parsed above begins with Cyrillic letters while the output is pure ASCII, so the
    // package must carry them as JSON escapes.
    EXPECT_TRUE(
        std::all_of(r.out.begin(), r.out.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
}

TEST_F(PublishCommandTest, BadFileNamesTheField) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(dir / "sample/bad.json")
        << R"({"target": {"picture": "pictures/target.png"}, "elements": [{"kind": "vk", "position": {"x": 0, "y": 0}, "scale": 9}]})";
    Outcome r = Shell(dir, Arcon("publish sample/bad.json"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("elements[0].scale: 9 is outside 0.1..4"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

// `arcon serve` in the background; publish with its addresses and keys in the environment.
TEST_F(PublishCommandTest, PublishesAgainstArconServe) {
    const fs::path out = dir / "serve.txt";
    // exec replaces the shell with arcon, so the pid from fork is the server's own and SIGTERM
    // reaches it directly.
    const std::string command = "cd " + Quote(dir.string()) + " && exec " + Arcon("serve --data served") +
                                " >" + Quote(out.string()) + " 2>/dev/null";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit leaves without running the test program's exit
        // handlers in the child.
        _exit(127);
    }
    std::map<std::string, std::string> printed;
    // 600 rounds of 50 ms allow about 30 s, ending early once seven "name: value" lines are there.
    for (int i = 0; i < 600 && printed.size() < 7; ++i) {
        usleep(50 * 1000);  // waiting for a process to start, not for timing
        // The file is parsed afresh each round, so a line caught half written is replaced by its
        // full form. Splitting at the first colon followed by a space leaves the colons inside an
        // address alone.
        std::istringstream lines(Slurp(out));
        std::string line;
        printed.clear();
        while (std::getline(lines, line))
            if (auto colon = line.find(": "); colon != std::string::npos)
                printed[line.substr(0, colon)] = line.substr(colon + 2);
    }
    // Six is the number of printed values the publish below takes as settings.
    ASSERT_GE(printed.size(), 6u) << Slurp(out);
    Outcome r = Shell(dir, Arcon("publish --name Served sample/poster.json"),
                      {{"ARCON_VWS_URL", printed["VWS service"]},
                       {"ARCON_VWS_ACCESS_KEY", printed["VWS access key"]},
                       {"ARCON_VWS_SECRET_KEY", printed["VWS secret key"]},
                       {"ARCON_CONTENT_URL", printed["content server"]},
                       {"ARCON_CONTENT_LOGIN", printed["content login"]},
                       {"ARCON_CONTENT_PASSWORD", printed["content password"]}});
    kill(pid, SIGTERM);
    int status = 0;
    // Waiting for the server to end keeps it from writing into the folder while TearDown removes
    // it.
    waitpid(pid, &status, 0);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("\tServed\n")) << r.out;
    // The embedded services announce themselves on stderr, so the missing word shows that publish
    // used the given addresses.
    EXPECT_EQ(r.err.find("embedded"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace arcon::integration
