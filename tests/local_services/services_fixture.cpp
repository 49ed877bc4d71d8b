/*
 * Gives each test running local services in a folder of its own and turns their HTTP replies into
 * Answer values. SetUp names the folder and StartServices opens it; the request helpers need both
 * done. VwsGet, VwsSend and AddTarget build requests that Vws signs and sends, while Content and
 * ContentMultipart post unsigned forms. The services share the fixture's manual clock, so the
 * default request date agrees with their time.
 */
#include "local_services/services_fixture.h"

#include <ctime>

#include "platform/crypto/crypto.h"

namespace arcon::local_services::testing {

namespace {

// A transport failure is recorded as a test failure and leaves the status at 0, so the caller can
// go on without a null check. A body that is not JSON is no failure: only the json member keeps
// its default.
Answer ToAnswer(const httplib::Result& result) {
    Answer a;
    if (!result) {
        ADD_FAILURE() << "no HTTP answer: " << httplib::to_string(result.error());
        return a;
    }
    a.status = result->status;
    a.body = result->body;
    if (auto v = json::Parse(a.body)) a.json = std::move(*v);
    return a;
}

}  // namespace

std::string Answer::Code() const {
    const json::Value* code = json.Find("result_code");
    return code ? code->AsString() : std::string("<no result_code>");
}

void ServicesTest::SetUp() {
    dataDir_ = std::filesystem::temp_directory_path() /
               ("arcon-services-test-" + crypto::ToHex(crypto::RandomBytes(8)));
    StartServices();
}

void ServicesTest::TearDown() {
    // The services go first, so that the folder is not deleted while they still use it.
    services_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
}

// The members rateLimit_ and featuresAhead_ are read only here, so a test that changes them after
// SetUp must call Restart for the change to count.
void ServicesTest::StartServices() {
    LocalServicesOptions options;
    options.dataDir = dataDir_;
    options.clock = clock_;
    options.processingTime = std::chrono::seconds(3);
    options.vwsRequestsPerSecond = rateLimit_;
    options.passwordIterations = 1000;
    options.queryFeaturesAhead = featuresAhead_;
    auto started = LocalServices::Start(options);
    ASSERT_TRUE(started) << started.error().message;
    services_ = std::move(*started);
}

void ServicesTest::Restart() {
    // The old instance must release the folder before a new one opens it. Folder and clock are
    // kept, so the new instance finds the stored data and the same time.
    services_.reset();
    StartServices();
}

std::string ServicesTest::RfcDate(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // The C locale gives the English names.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

Answer ServicesTest::Vws(const VwsRequest& r) {
    const auto& keys = services_->credentials();
    const std::string date = r.date.value_or(RfcDate(clock_->Now()));
    // The query is not signed: "/targets?a=1" signs as "/targets", and a path without '?' is taken
    // whole. The digest comes from `body` even if `sentBody` is what goes out, which is how a test
    // makes the two disagree.
    const std::string toSign = r.method + "\n" + crypto::Md5Hex(r.body) + "\n" + r.contentType + "\n" + date +
                               "\n" + r.path.substr(0, r.path.find('?'));
    const std::string signature = crypto::HmacSha1Base64(r.secretKey.value_or(keys.secretKey), toSign);
    httplib::Headers headers;
    const std::string authorization =
        r.authorization.value_or("VWS " + r.accessKey.value_or(keys.accessKey) + ":" + signature);
    if (!authorization.empty()) headers.emplace("Authorization", authorization);
    if (r.sendDate) headers.emplace("Date", date);
    const std::string& body = r.sentBody ? *r.sentBody : r.body;
    httplib::Client client(services_->VwsUrl());
    // GET and DELETE send neither body nor content type, though both fields still enter the
    // signature.
    if (r.method == "GET") return ToAnswer(client.Get(r.path, headers));
    if (r.method == "DELETE") return ToAnswer(client.Delete(r.path, headers));
    if (!r.contentType.empty()) headers.emplace("Content-Type", r.contentType);
    // With the content type in the headers, none is passed separately: a test may leave it out.
    if (r.method == "POST") return ToAnswer(client.Post(r.path, headers, body, ""));
    // Any method other than GET, DELETE or POST ends up here and is sent as PUT, while the
    // signature holds the method as given.
    return ToAnswer(client.Put(r.path, headers, body, ""));
}

Answer ServicesTest::VwsGet(const std::string& path) {
    VwsRequest r;
    r.path = path;
    return Vws(r);
}

Answer ServicesTest::VwsSend(const std::string& method, const std::string& path,
                             const std::string& jsonBody) {
    VwsRequest r;
    r.method = method;
    r.path = path;
    r.body = jsonBody;
    r.contentType = method == "POST" || method == "PUT" ? "application/json" : "";
    return Vws(r);
}

Answer ServicesTest::AddTarget(const std::string& name, const std::string& imageBase64, bool active) {
    json::Value body;
    body.Set("name", name);
    body.Set("width", 1);
    body.Set("image", imageBase64);
    body.Set("active_flag", active);
    body.Set("application_metadata", crypto::Base64Encode(std::string_view("meta")));
    // Ascii escaping keeps a name with other characters in plain ASCII on the wire.
    return VwsSend("POST", "/targets", json::ToJson(body, json::Escaping::Ascii));
}

Answer ServicesTest::Content(const std::string& path, const httplib::Params& form) {
    httplib::Client client(services_->ContentUrl());
    return ToAnswer(client.Post(path, form));
}

Answer ServicesTest::ContentMultipart(const std::string& path, const httplib::MultipartFormDataItems& items) {
    httplib::Client client(services_->ContentUrl());
    return ToAnswer(client.Post(path, items));
}

// Signs in with the generated credentials. Without a token in the answer it returns an empty
// string, so later calls fail by their own checks.
std::string ServicesTest::SignIn() {
    const auto& c = services_->credentials();
    Answer a = Content("/sign/in", {{"login", c.login}, {"password", c.password}});
    EXPECT_EQ(a.status, 200) << a.body;
    const json::Value* token = a.json.Find("token");
    return token ? token->AsString() : std::string();
}

}  // namespace arcon::local_services::testing
