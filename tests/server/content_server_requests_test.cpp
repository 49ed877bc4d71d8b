/*
 * Checks the form posts built for the content server by sending them through the shared HTTP
 * client to a recording server and comparing the path, content type and fields that arrive.
 * Requests with file bytes are expected as multipart and those without as URL-encoded text, in a
 * fixed field order either way. The tests at the end need no server: they cover reading an id from
 * a JSON answer and normalising a server address.
 */
#include "server/content_server_requests.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/http_client.h"
#include "server/content_server_address.h"
#include "server/recording_server.h"
#include "server/target_id.h"

namespace arcon::server {
namespace {

using testing::RecordedPart;
using testing::RecordedRequest;
using testing::RecordingServer;

// The explicit length of 10 keeps the zero byte and the byte after it; built from the bare
// literal, the string would stop at the zero. It lets the multipart tests show that binary content
// arrives whole.
const std::string kPng("\x89PNG\r\n\x1a\n\0\x01", 10);

class ContentServerRequestsTest : public ::testing::Test {
protected:
    // Works once per test: the count covers everything the fixture's server has recorded, so a
    // second call would see two requests and fail. With nothing recorded it returns an empty
    // record, so the caller's comparisons fail without reading a missing element.
    RecordedRequest SendOne(const net::Request& request) {
        net::HttpClient::Shared().SendBlocking(request);
        auto all = server_.Requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? RecordedRequest{} : all.back();
    }

    RecordingServer server_;
};

constexpr const char* kUrlEncoded = "application/x-www-form-urlencoded";

bool SamePart(const RecordedPart& a, const RecordedPart& b) {
    return a.name == b.name && a.fileName == b.fileName && a.contentType == b.contentType &&
           a.value == b.value;
}

void ExpectParts(const std::vector<RecordedPart>& got, const std::vector<RecordedPart>& want) {
    // A size mismatch leaves this helper before the loop can index past the end of got; the
    // calling test still carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(SamePart(got[i], want[i]))
            << "part " << i << ": " << got[i].name << " '" << got[i].fileName << "' " << got[i].contentType;
}

TEST_F(ContentServerRequestsTest, SignInIsLoginThenPasswordUrlEncoded) {
    auto r = SendOne(ContentServerRequests::SignIn(server_.BaseUrl(), "admin one", "p&ss=+word"));
    EXPECT_EQ(r.path, "/sign/in");
    EXPECT_EQ(r.contentType, kUrlEncoded);
    // A space becomes %20, and the password's own &, = and + become %26, %3D and %2B, so they
    // cannot be taken for field separators or an encoded space.
    EXPECT_EQ(r.body, "login=admin%20one&password=p%26ss%3D%2Bword");
}

TEST_F(ContentServerRequestsTest, TargetAddWithAFilePartIsMultipartInFieldOrder) {
    TargetAddFields f{"Афиша", "Афиша", "2019-12-10", 1, 5, FilePart{kPng, "overlayimage.png", "image/png"},
                      1,       "tok"};
    auto r = SendOne(ContentServerRequests::TargetAdd(server_.BaseUrl(), f));
    EXPECT_EQ(r.path, "/api/target/add");
    EXPECT_TRUE(r.contentType.starts_with("multipart/form-data")) << r.contentType;
    // Plain fields carry no file name or content type, and numbers travel as decimal text.
    ExpectParts(r.parts, {{"name", "", "", "Афиша"},
                          {"target_id", "", "", "Афиша"},
                          {"available_to", "", "", "2019-12-10"},
                          {"city_id", "", "", "1"},
                          {"size", "", "", "5"},
                          {"image", "overlayimage.png", "image/png", kPng},
                          {"customer_id", "", "", "1"},
                          {"token", "", "", "tok"}});
}

TEST_F(ContentServerRequestsTest, TargetAddWithBase64TextIsUrlEncoded) {
    // The image alternative decides the encoding: a string here, a FilePart in the test above.
    // Different texts for the first two members also show which is name and which is target_id,
    // which equal texts cannot.
    TargetAddFields f{"bar", "foo", "2019-12-10", 1, 5, std::string("iVBO+w/=="), 1, "tok"};
    auto r = SendOne(ContentServerRequests::TargetAdd(server_.BaseUrl(), f));
    EXPECT_EQ(r.contentType, kUrlEncoded);
    // Base64 may contain +, / and =, and all three must be escaped; a form decoder would read a
    // bare + as a space.
    EXPECT_EQ(r.body,
              "name=bar&target_id=foo&available_to=2019-12-10&city_id=1&size=5&image=iVBO%2Bw%2F%3D%3D&"
              "customer_id=1"
              "&token=tok");
}

TEST_F(ContentServerRequestsTest, TargetFileAddWithAndWithoutAFile) {
    FilePart file{kPng, "overlayimage1.png", "image/png"};
    auto withFile = SendOne(ContentServerRequests::TargetFileAdd(server_.BaseUrl(), 42, &file, "tok"));
    EXPECT_EQ(withFile.path, "/api/target-file/add");
    ExpectParts(withFile.parts, {{"target_id", "", "", "42"},
                                 {"file", "overlayimage1.png", "image/png", kPng},
                                 {"token", "", "", "tok"}});

    // Sent directly because SendOne expects a single request in total, and this is the second. The
    // newest one is then at the back of the list.
    net::HttpClient::Shared().SendBlocking(
        ContentServerRequests::TargetFileAdd(server_.BaseUrl(), 9999, nullptr, "tok"));
    auto bare = server_.Requests().back();
    EXPECT_EQ(bare.contentType, kUrlEncoded);
    EXPECT_EQ(bare.body, "target_id=9999&token=tok");
}

TEST_F(ContentServerRequestsTest, TargetGetPutsTheIdInThePathInDecimal) {
    // Zero, a negative number and the largest 32-bit int all go into the path unchanged; the
    // builder does no range check on ids.
    for (int id : {0, -7, 2147483647}) {
        net::HttpClient::Shared().SendBlocking(
            ContentServerRequests::TargetGet(server_.BaseUrl(), id, "tok"));
        auto r = server_.Requests().back();
        EXPECT_EQ(r.path, "/api/target/get/" + std::to_string(id));
        EXPECT_EQ(r.contentType, kUrlEncoded);
        EXPECT_EQ(r.body, "token=tok");
    }
}

TEST(TargetIdAnswer, ReadsTheIdAndRefusesWhatIsNoObject) {
    auto id = targetId::CreateFromJSON(R"({"id":17,"extra":"x"})");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->id, 17);
    // A missing id reads as 0 in a present result, so callers must tell it apart from the empty
    // result given for text that is no JSON object.
    EXPECT_EQ(targetId::CreateFromJSON(R"({})")->id, 0);
    EXPECT_FALSE(targetId::CreateFromJSON("<html>502</html>").has_value());
    // 4294967296 is 2 to the power 32, which would wrap to 0 in 32 bits; it has to be refused, not
    // cut down to a plausible id.
    EXPECT_FALSE(targetId::CreateFromJSON(R"({"id":4294967296})").has_value());
}

TEST(ContentServerAddressTest, HttpsByDefaultAndPlainHttpOnlyForLoopback) {
    EXPECT_EQ(ContentServerAddress("content.example.org").value_or("?"), "https://content.example.org");
    // The trailing slash is dropped, so both spellings of the host give the same base address.
    EXPECT_EQ(ContentServerAddress("https://content.example.org/").value_or("?"),
              "https://content.example.org");
    EXPECT_EQ(ContentServerAddress("http://127.0.0.1:8080").value_or("?"), "http://127.0.0.1:8080");
    // Plain http to another host is refused outright, not silently turned into https.
    EXPECT_FALSE(ContentServerAddress("http://content.example.org").has_value());
    EXPECT_FALSE(ContentServerAddress("").has_value());
    EXPECT_FALSE(ContentServerAddress("ftp://content.example.org").has_value());
}

}  // namespace
}  // namespace arcon::server
