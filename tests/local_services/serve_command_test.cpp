/*
 * Runs the built arcon program as a child process and checks its serve command from outside, by
 * exit codes, printed lines, HTTP answers and files on disk. Spawn starts a child with pipes on
 * its standard input and output, ReadLines or ReadAll takes in what it prints, and Wait collects
 * the exit code and closes the pipe, so output has to be read before Wait. Addresses and
 * credentials printed by a server are handed to HTTP clients. The test of the default folder goes
 * through a shell instead, because it needs its own working directory and environment.
 */
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/crypto/crypto.h"

// POSIX leaves this declaration to the program. Spawn passes it on, so children inherit the
// environment of the test run.
extern char** environ;

namespace arcon::local_services::testing {
namespace {

const std::string kArcon = std::string(ARCON_BINARY_DIR) + "/src/app/arcon";

// A plain value with no destructor: pass it to Wait once, or the process stays unreaped and the
// descriptor open.
struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
};

// Starts `arcon` with the arguments; `input` is written to its standard input, which is then closed.
Child Spawn(const std::vector<std::string>& args, const std::string& input) {
    // A child that exits before reading its input must fail the test, not kill it.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Without this close the child would itself hold the write end of its own input and never see
    // end of file there.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {kArcon};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, which must stay unchanged until posix_spawn
    // returns. The null entry ends the list, as exec requires.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, kArcon.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The bytes go into the pipe even if the child has not started reading. With an empty input
    // nothing is written, and the child meets end of file at once.
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    child.out = out[0];
    return child;
}

// Blocks until the child ends, with no time limit. Gives the exit code, or -1 if a signal ended
// the child.
int Wait(const Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads "label: value" lines until `last` has been seen; a bound on the wait keeps a broken command
// from hanging the suite.
std::map<std::string, std::string> ReadLines(int fd, const std::string& last) {
    std::map<std::string, std::string> lines;
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // `last` is a label, not a whole line. If it never comes, the lines gathered so far are
    // returned and the caller has to check for what it needs.
    while (!lines.contains(last) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits one second at most, so the deadline is looked at again even when the child prints
        // nothing.
        if (::poll(&p, 1, 1000) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Zero means the child closed its output, usually by exiting, so no further line can come.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        // A read may end in the middle of a line; the unfinished rest stays in the buffer until
        // the next chunk completes it.
        for (size_t eol; (eol = buffer.find('\n')) != std::string::npos; buffer.erase(0, eol + 1)) {
            std::string line = buffer.substr(0, eol);
            size_t colon = line.find(": ");
            if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return lines;
}

// Gives text such as "Fri, 15 Mar 2024 12:00:00 GMT". It reads the real clock, since the server
// under test is a separate process that the fixture's manual clock cannot reach.
std::string RfcDateNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

TEST(ServeCommandTest, AddsAUserThenServesUntilTerminated) {
    // Eight random bytes make 16 hex digits, so test runs at the same time do not share a folder.
    const std::filesystem::path data = std::filesystem::temp_directory_path() /
                                       ("arcon-serve-test-" + crypto::ToHex(crypto::RandomBytes(8)));
    // With --add-user the command stores the user and exits, so it can be waited for before the
    // server starts on the same folder.
    Child add = Spawn({"serve", "--data", data.string(), "--add-user", "editor"}, "editor password\n");
    ASSERT_EQ(Wait(add), 0);

    Child serve = Spawn({"serve", "--data", data.string()}, "");
    auto lines = ReadLines(serve.out, "data folder");
    ASSERT_TRUE(lines.contains("VWS service") && lines.contains("content server"))
        << "serve printed too little";
    // A label that was not printed yields an empty string here, which the size checks below then
    // catch for the two keys.
    const std::string login = lines["content login"], password = lines["content password"];
    const std::string accessKey = lines["VWS access key"], secretKey = lines["VWS secret key"];
    EXPECT_EQ(accessKey.size(), 40u);
    EXPECT_EQ(secretKey.size(), 40u);

    httplib::Client content(lines["content server"]);
    auto local = content.Post("/sign/in", httplib::Params{{"login", login}, {"password", password}});
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
    auto editor =
        content.Post("/sign/in", httplib::Params{{"login", "editor"}, {"password", "editor password"}});
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->status, 200);

    const std::string date = RfcDateNow();
    // Signed are verb, body digest, content type, date and path, one per line. This GET has no
    // content type, hence the two line breaks in a row. The date must be the same text as in the
    // Date header, so it is made once and used twice.
    const std::string signature =
        crypto::HmacSha1Base64(secretKey, "GEZ\nx66t8pm19i38m076p0285122lxz7395s\n\n" + date + "\n/summary");
    httplib::Client vws(lines["VWS service"]);
    auto summary =
        vws.Get("/summary", {{"Date", date}, {"Authorization", "VWS " + accessKey + ":" + signature}});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->status, 200) << summary->body;

    ::kill(serve.pid, SIGTERM);
    // Wait gives -1 for a child killed by the signal itself, so 0 shows that serve caught SIGTERM
    // and ended normally.
    EXPECT_EQ(Wait(serve), 0);
    // With an error code, a failed clean-up does not throw and so does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}

// Opens a connection and sends only part of a request: the blank line that ends the headers is
// missing, so the server is left waiting for more. The caller owns the returned descriptor and
// must close it.
int ConnectSlowly(const std::string& url) {
    httplib::Client probe(url);  // only to check the address form
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string head = "POST /sign/in HTTP/1.1\r\nHost: x\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error result instead of a
    // SIGPIPE.
    EXPECT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    return fd;
}

TEST(ServeCommandTest, OneServerPerFolderBackupWhileServingRestoreAndKeptPorts) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("arcon-serve-test-" + crypto::ToHex(crypto::RandomBytes(8)));
    // Both folders lie under one root, so a single removal at the end clears them.
    const std::string data = (root / "data").string(), backup = (root / "backup").string();
    Child first = Spawn({"serve", "--data", data}, "");
    auto lines = ReadLines(first.out, "data folder");
    ASSERT_TRUE(lines.contains("content server"));

    EXPECT_EQ(Wait(Spawn({"serve", "--data", data}, "")), 1) << "a second server started on the folder";
    EXPECT_EQ(Wait(Spawn({"serve", "restore", backup, "--data", data}, "")), 1) << "restored under a server";

    httplib::Client content(lines["content server"]);
    auto signedIn = content.Post("/sign/in", httplib::Params{{"login", lines["content login"]},
                                                             {"password", lines["content password"]}});
    ASSERT_TRUE(signedIn && signedIn->status == 200);
    // Skips the last colon and the opening quote after it, then takes 64 characters. This relies
    // on the token being the last field of the answer, with no space after the colon.
    const std::string token = signedIn->body.substr(signedIn->body.rfind(':') + 2, 64);
    auto kept = content.Post("/api/target/add", httplib::Params{{"token", token}, {"name", "kept"}});
    ASSERT_TRUE(kept && kept->status == 200);
    // The backup is taken between two additions while the server runs: "kept" must be in it and
    // "later" must not.
    EXPECT_EQ(Wait(Spawn({"serve", "backup", backup, "--data", data}, "")), 0);
    auto later = content.Post("/api/target/add", httplib::Params{{"token", token}, {"name", "later"}});
    ASSERT_TRUE(later && later->status == 200);

    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) slow.push_back(ConnectSlowly(lines["content server"]));
    // Wait returns only when the process is gone, so the measured time covers the whole shutdown
    // with 20 unfinished requests open.
    const auto stopping = std::chrono::steady_clock::now();
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
    // Closed only now; closing them earlier would free the server from waiting on them and make
    // the time check meaningless.
    for (int fd : slow) ::close(fd);

    // The same command was refused above while the first server held the folder.
    EXPECT_EQ(Wait(Spawn({"serve", "restore", backup, "--data", data}, "")), 0);
    Child second = Spawn({"serve", "--data", data}, "");
    auto again = ReadLines(second.out, "data folder");
    EXPECT_EQ(again["content server"], lines["content server"]) << "the port changed";
    EXPECT_EQ(again["VWS service"], lines["VWS service"]);
    httplib::Client restored(again["content server"]);
    // Drops the first six characters and the last one: a body shaped like {"id":12} has nine, so
    // substr(6, 2) leaves 12. The token was issued before the backup and has to work on the
    // restored data too.
    auto first1 = restored.Post("/api/target/get/" + kept->body.substr(6, kept->body.size() - 7),
                                httplib::Params{{"token", token}});
    ASSERT_TRUE(first1);
    EXPECT_EQ(first1->status, 200) << first1->body;
    auto gone = restored.Post("/api/target/get/" + later->body.substr(6, later->body.size() - 7),
                              httplib::Params{{"token", token}});
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404) << "a record made after the backup came back";
    ::kill(second.pid, SIGTERM);
    EXPECT_EQ(Wait(second), 0);

    // Read after the second server has exited, so no process is still writing to it.
    std::ifstream log(root / "data" / "services" / "access.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(" 127.0.0.1 POST /api/target/add 200 "), std::string::npos) << text;
    EXPECT_EQ(text.find(token), std::string::npos) << "a token reached the access log";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// Reads until end of file, so it suits only commands that end by themselves; a running server
// would block it. The descriptor stays open for Wait to close.
std::string ReadAll(const Child& child) {
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = ::read(child.out, chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<size_t>(n));
    return out;
}

TEST(ServeCommandTest, UsersAreListedAddedAndRemoved) {
    const std::filesystem::path data = std::filesystem::temp_directory_path() /
                                       ("arcon-serve-test-" + crypto::ToHex(crypto::RandomBytes(8)));
    ASSERT_EQ(Wait(Spawn({"serve", "users", "add", "editor", "--data", data.string()}, "editor password\n")),
              0);
    ASSERT_EQ(Wait(Spawn({"serve", "users", "add", "artist", "--data", data.string()}, "artist password\n")),
              0);
    Child list = Spawn({"serve", "users", "list", "--data", data.string()}, "");
    // The names come out in alphabetical order, although "editor" was added first.
    EXPECT_EQ(ReadAll(list), "artist\neditor\n");
    EXPECT_EQ(Wait(list), 0);
    EXPECT_EQ(Wait(Spawn({"serve", "users", "remove", "editor", "--data", data.string()}, "")), 0);
    // The user is already gone, and removing an unknown one counts as a failure.
    EXPECT_EQ(Wait(Spawn({"serve", "users", "remove", "editor", "--data", data.string()}, "")), 1);
    Child after = Spawn({"serve", "users", "list", "--data", data.string()}, "");
    EXPECT_EQ(ReadAll(after), "artist\n");
    EXPECT_EQ(Wait(after), 0);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}

TEST(ServeCommandTest, AddUserWithoutAPasswordFails) {
    const std::filesystem::path data = std::filesystem::temp_directory_path() /
                                       ("arcon-serve-test-" + crypto::ToHex(crypto::RandomBytes(8)));
    Child add = Spawn({"serve", "--data", data.string(), "--add-user", "editor"}, "");
    EXPECT_EQ(Wait(add), 1);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}

// Without --data, serve keeps its data where every other command looks: ARCON_DATA, else an existing
// ./arcon-data (said once on stderr), else $XDG_DATA_HOME/arcon.
TEST(ServeCommandTest, WithoutDataTheSharedDefaultFolderIsUsed) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("arcon-serve-test-" + crypto::ToHex(crypto::RandomBytes(8)));
    const std::filesystem::path work = root / "work", err = root / "err.txt";
    std::filesystem::create_directories(work);
    auto addUser = [&](const std::string& env) {
        // `env` comes after the fixed settings, so an ARCON_DATA given there is set again after -u
        // has dropped the inherited one. The cd affects only the shell, and both XDG folders lie
        // under the test root, away from the real user's files.
        const std::string command =
            "cd '" + work.string() + "' && printf 'pw\\n' | env -u ARCON_DATA XDG_DATA_HOME='" +
            (root / "xdg").string() + "' XDG_CONFIG_HOME='" + (root / "config").string() + "' " + env + " '" +
            kArcon + "' serve users add editor 2>'" + err.string() + "'";
        // The shell reports the status of the last command in the pipeline, which is arcon and not
        // printf.
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Each run overwrites the error file, so this returns the output of the latest run only.
    auto said = [&] {
        std::ifstream in(err);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto stored = [](const std::filesystem::path& data) {
        return std::filesystem::exists(data / "services" / "content.sqlite");
    };

    ASSERT_EQ(addUser(""), 0) << said();
    EXPECT_TRUE(stored(root / "xdg" / "arcon"));
    EXPECT_FALSE(stored(work / "arcon-data"));

    ASSERT_EQ(addUser("ARCON_DATA='" + (root / "env").string() + "'"), 0) << said();
    EXPECT_TRUE(stored(root / "env"));

    // An empty folder is enough to be picked. It is created only now, because the first case needs
    // it to be absent.
    std::filesystem::create_directories(work / "arcon-data");
    ASSERT_EQ(addUser(""), 0) << said();
    EXPECT_TRUE(stored(work / "arcon-data"));
    EXPECT_NE(said().find("found in the current folder"), std::string::npos) << said();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace arcon::local_services::testing
