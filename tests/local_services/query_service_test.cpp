/*
 * Tests picture queries end to end: posters are added as targets through the management interface,
 * photos of them are sent as signed multipart requests, and the JSON answers are checked for
 * matches, attached data and counts. The services take their time from a clock that the tests move
 * by hand, so a new target has to be given its processing time with Advance before it can match.
 * Posters are drawn from a seed, and a photo matches a target when both use the same one. Two
 * further tests cover the credentials file and the multipart parser without running the services.
 */
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "local_services/multipart_body.h"
#include "local_services/service_credentials.h"
#include "local_services/services_fixture.h"
#include "platform/crypto/crypto.h"
#include "support/recognition_scenes.h"

namespace arcon::local_services::testing {
namespace {

using namespace std::chrono_literals;

// Copies by range, so zero bytes inside picture data are kept; requests carry pictures as strings.
std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// PhotoOf draws its poster from the same seed and size, which is what links a photo to the target
// added with this picture.
std::string PosterPng(uint32_t seed) {
    std::vector<uint8_t> png;
    cv::imencode(".png", arcon::testing::DrawPoster(seed, cv::Size(320, 240)), png);
    return Str(png);
}

// A 640 x 480 JPEG (quality 50) of the poster, tilted, turned, partly hidden, over clutter.
std::string PhotoOf(uint32_t seed, uint32_t photoSeed) {
    arcon::testing::PhotoConditions conditions;
    conditions.maxTiltDegrees = 40;
    conditions.minCoverage = 0.6;
    conditions.maxHidden = 0.15;
    auto photo = arcon::testing::TakePhoto(arcon::testing::DrawPoster(seed, cv::Size(320, 240)),
                                           arcon::testing::DrawClutter(photoSeed, cv::Size(640, 480)),
                                           photoSeed, conditions);
    return Str(photo.jpeg);
}

// An empty fileName or contentType makes Body leave that part of the header out, so plain form
// values need just a name and a value.
struct Field {
    std::string name, value, fileName = {}, contentType = {};
};

// Left as it is, this describes a correctly signed request; a test sets only what it wants to be
// wrong. Unset optionals are filled in by Query when it sends.
struct QueryRequest {
    std::vector<Field> fields;
    std::optional<std::string> date;       // default: the clock, RFC 1123
    std::optional<std::string> accessKey;  // default: the client access key
    std::optional<std::string> secretKey;  // default: the client secret key
    // Goes into the signature alone. The Content-Type header that is sent carries the boundary
    // whatever this says.
    std::string signedType = "multipart/form-data";
    bool sendAuthorization = true;
    std::optional<std::string> sentBody;  // sent in place of the signed body
};

class QueryServiceTest : public ServicesTest {
protected:
    // Shared by Body and the Content-Type header in Query; the server can split the parts only if
    // both use the same text.
    static constexpr const char* kBoundary = "arcon-boundary-7d4a";

    // Writes each field as a delimiter line, its headers, a blank line and the raw value, then the
    // closing delimiter. With no fields the result is the closing delimiter alone.
    static std::string Body(const std::vector<Field>& fields) {
        std::string body;
        for (const auto& f : fields) {
            body +=
                std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + f.name + "\"";
            if (!f.fileName.empty()) body += "; filename=\"" + f.fileName + "\"";
            body += "\r\n";
            if (!f.contentType.empty()) body += "Content-Type: " + f.contentType + "\r\n";
            body += "\r\n" + f.value + "\r\n";
        }
        return body + "--" + kBoundary + "--\r\n";
    }

    // Builds, signs and posts one request. The body has to be complete before signing because its
    // digest is part of the signed text, and the Date header must repeat the signed date exactly.
    // When no answer comes, the failure is recorded and an Answer without a reply is returned.
    Answer Query(const QueryRequest& r) {
        const auto& keys = services_->credentials();
        const std::string body = Body(r.fields);
        const std::string date = r.date.value_or(RfcDate(clock_->Now()));
        // Five lines are signed: method, MD5 of the body in hex, media type, date and path. The
        // key names the caller in the header, while the secret is used just for the HMAC.
        const std::string toSign =
            "POST\n" + crypto::Md5Hex(body) + "\n" + r.signedType + "\n" + date + "\n/v1/query";
        httplib::Headers headers{{"Date", date}};
        if (r.sendAuthorization)
            headers.emplace("Authorization",
                            "VWS " + r.accessKey.value_or(keys.clientAccessKey) + ":" +
                                crypto::HmacSha1Base64(r.secretKey.value_or(keys.clientSecretKey), toSign));
        httplib::Client client(services_->QueryUrl());
        // A sentBody takes the place of the body after signing, so the digest no longer fits what
        // arrives.
        auto result = client.Post("/v1/query", headers, r.sentBody.value_or(body),
                                  std::string("multipart/form-data; boundary=") + kBoundary);
        Answer a;
        if (!result) {
            ADD_FAILURE() << "no answer";
            return a;
        }
        a.status = result->status;
        a.body = result->body;
        // A body that is not JSON leaves a.json as it was; ProtocolTable relies on this to decide
        // what to compare.
        if (auto v = json::Parse(a.body)) a.json = std::move(*v);
        return a;
    }

    // The image is always the first field and is labelled image/jpeg; the fields in more follow in
    // their given order.
    Answer QueryPicture(const std::string& picture, std::vector<Field> more = {}) {
        QueryRequest r;
        r.fields.push_back({"image", picture, "query.jpg", "image/jpeg"});
        for (auto& f : more) r.fields.push_back(std::move(f));
        return Query(r);
    }

    // Keeps the order of the results. An answer without a results list also gives an empty vector,
    // so an empty list alone does not prove that the query succeeded.
    static std::vector<std::string> Ids(const Answer& a) {
        std::vector<std::string> ids;
        if (const json::Value* results = a.json.Find("results"))
            for (const auto& r : results->AsArray()) ids.push_back(r.Find("target_id")->AsString());
        return ids;
    }

    // Returns the new target's id, or an empty string if the answer had none. The target is still
    // processing at this point, so callers advance the clock before they expect a match.
    std::string AddPoster(const std::string& name, uint32_t seed, bool active = true) {
        Answer a = AddTarget(name, crypto::Base64Encode(PosterPng(seed)), active);
        EXPECT_EQ(a.status, 201) << a.body;
        const json::Value* id = a.json.Find("target_id");
        return id ? id->AsString() : std::string();
    }
};

// One row of the protocol table. The change function receives a valid request whose fields[0] is
// the image, the current credentials and the time on the test clock.
struct ProtocolCase {
    const char* what;
    std::function<void(QueryRequest&, const ServiceCredentials&, std::chrono::system_clock::time_point)>
        change;
    int status;
    const char* code;  // result_code, or the whole body when it is not JSON
};

TEST_F(QueryServiceTest, ProtocolTable) {
    const std::string jpeg = PhotoOf(1, 2);
    // Each row alters one valid request. The date rows lie on both sides of the permitted skew: 6
    // minutes passes, 70 does not, in either direction. The broken JPEG keeps its first 600 bytes,
    // and the 512 KiB row appends 524288 zero bytes to a good photo, so it is over by the length
    // of that photo.
    const std::vector<ProtocolCase> cases = {
        {"signed with the client keys", [](auto&, auto&, auto) {}, 200, "Success"},
        {"secret key wrong", [](auto& r, auto&, auto) { r.secretKey = std::string(40, 'a'); }, 401,
         "AuthenticationFailure"},
        {"server keys in place of client keys",
         [](auto& r, auto& c, auto) {
             // Both halves are a matching pair, so the signature itself is well made; the query
             // interface must still refuse keys that belong to the management interface.
             r.accessKey = c.accessKey;
             r.secretKey = c.secretKey;
         },
         401, "AuthenticationFailure"},
        {"no authorization", [](auto& r, auto&, auto) { r.sendAuthorization = false; }, 401,
         "AuthenticationFailure"},
        {"body changed after signing",
         [](auto& r, auto&, auto) { r.sentBody = QueryServiceTest::Body(r.fields) + " "; }, 401,
         "AuthenticationFailure"},
        {"boundary signed too",
         [](auto& r, auto&, auto) {
             // The signed media type has to be the bare one, even though the header that is sent
             // includes the boundary.
             r.signedType = std::string("multipart/form-data; boundary=") + kBoundary;
         },
         401, "AuthenticationFailure"},
        {"date 6 minutes late", [](auto& r, auto&, auto now) { r.date = RfcDate(now - 6min); }, 200,
         "Success"},
        {"date 70 minutes late", [](auto& r, auto&, auto now) { r.date = RfcDate(now - 70min); }, 403,
         "RequestTimeTooSkewed"},
        {"date 70 minutes early", [](auto& r, auto&, auto now) { r.date = RfcDate(now + 70min); }, 403,
         "RequestTimeTooSkewed"},
        {"date unreadable", [](auto& r, auto&, auto) { r.date = "yesterday"; }, 400, "Fail"},
        {"no image", [](auto& r, auto&, auto) { r.fields.erase(r.fields.begin()); }, 400, "Fail"},
        {"image given twice", [](auto& r, auto&, auto) { r.fields.push_back(r.fields[0]); }, 400, "Fail"},
        {"max_num_results 50",
         [](auto& r, auto&, auto) {
             // 50 is the highest count accepted; the rows below try 0 and 51, just outside the
             // range.
             r.fields.push_back({"max_num_results", "50"});
         },
         200, "Success"},
        {"max_num_results 0",
         [](auto& r, auto&, auto) {
             r.fields.push_back({"max_num_results", "0"});
         },
         400, "Fail"},
        {"max_num_results 51",
         [](auto& r, auto&, auto) {
             r.fields.push_back({"max_num_results", "51"});
         },
         400, "Fail"},
        {"max_num_results not a number",
         [](auto& r, auto&, auto) {
             r.fields.push_back({"max_num_results", "two"});
         },
         400, "Fail"},
        {"include_target_data all",
         [](auto& r, auto&, auto) {
             r.fields.push_back({"include_target_data", "all"});
         },
         200, "Success"},
        {"include_target_data other",
         [](auto& r, auto&, auto) {
             r.fields.push_back({"include_target_data", "some"});
         },
         400, "Fail"},
        {"unknown field",
         [](auto& r, auto&, auto) {
             r.fields.push_back({"page", "1"});
         },
         400, "Unknown parameters in the request."},
        {"image is text", [](auto& r, auto&, auto) { r.fields[0].value = "not a picture at all"; }, 422,
         "BadImage"},
        {"image is a broken JPEG", [](auto& r, auto&, auto) { r.fields[0].value.resize(600); }, 422,
         "BadImage"},
        {"JPEG over 512 KiB",
         [](auto& r, auto&, auto) { r.fields[0].value += std::string((size_t{512} << 10), '\0'); }, 413,
         "ImageTooLarge"},
        {"PNG over 2.1 megapixels",
         [](auto& r, auto&, auto) {
             // 1500 x 1500 is 2250000 pixels. A single shade compresses to a small file, so the
             // pixel count and not the byte size has to cause the refusal.
             std::vector<uint8_t> png;
             cv::imencode(".png", cv::Mat(1500, 1500, CV_8UC1, cv::Scalar(7)), png);
             r.fields[0].value = Str(png);
         },
         413, "ImageTooLarge"},
        {"body over the limit",
         [](auto& r, auto&, auto) {
             // An unknown field alone would give 400. The 3 MiB value makes the answer 413
             // instead, so the size has to be judged before the field names.
             r.fields.push_back({"padding", std::string(size_t{3} << 20, 'x')});
         },
         413, "RequestEntityTooLarge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QueryRequest r;
        // Built anew for each row, so no change carries over to the next one.
        r.fields.push_back({"image", jpeg, "query.jpg", "image/jpeg"});
        // Runs before Query signs, so altered fields are covered by a correct signature and the
        // refusal comes from their content.
        c.change(r, services_->credentials(), clock_->Now());
        Answer a = Query(r);
        EXPECT_EQ(a.status, c.status) << a.body;
        // Some refusals are plain text, and then the whole body is compared in place of a result
        // code.
        if (a.json.IsObject())
            EXPECT_EQ(a.Code(), c.code);
        else
            EXPECT_EQ(a.body, c.code);
    }
}

TEST_F(QueryServiceTest, FindsTheTargetInAPhotoAndNothingInAnUnrelatedOne) {
    const std::string id = AddPoster("poster", 101);
    AddPoster("other", 102);
    // Takes both targets past processing; a query before this would find nothing.
    clock_->Advance(3s);
    Answer found = QueryPicture(PhotoOf(101, 7));
    ASSERT_EQ(found.status, 200) << found.body;
    // Compares the whole list, so a match on the other poster would fail here too.
    ASSERT_EQ(Ids(found), std::vector<std::string>{id});
    const json::Value* data = found.json.Find("results")->AsArray()[0].Find("target_data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Find("name")->AsString(), "poster");
    EXPECT_EQ(data->Find("application_metadata")->AsString(), crypto::Base64Encode(std::string_view("meta")));
    // The timestamp is in seconds, and the clock still stood at kStart when the poster was added.
    EXPECT_EQ(data->Find("target_timestamp")->AsInt(), UnixMs(kStart) / 1000);
    // Compares the complete list of keys, so an extra member in the answer fails as well as a
    // missing one.
    std::vector<std::string> keys;
    for (const auto& [key, value] : found.json.AsObject()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"result_code", "results", "query_id"}));
    EXPECT_EQ(found.json.Find("query_id")->AsString().size(), 32u);

    // No target was made from seed 103. The answer is still a success, with an empty result list.
    Answer unrelated = QueryPicture(PhotoOf(103, 8));
    ASSERT_EQ(unrelated.status, 200);
    EXPECT_TRUE(Ids(unrelated).empty()) << unrelated.body;
}

TEST_F(QueryServiceTest, TargetDataGoesWhereIncludeTargetDataAsks) {
    // The same picture twice: both match, so the order and the data of each answer can be seen.
    AddPoster("first", 201);
    AddPoster("second", 201);
    clock_->Advance(3s);
    const std::string photo = PhotoOf(201, 9);
    // Each pair gives the mode and whether the first and second result carry target_data. The
    // empty mode leaves the field out and must behave like "top": {true, false}.
    for (auto [mode, expected] : std::vector<std::pair<std::string, std::vector<bool>>>{
             {"", {true, false}}, {"top", {true, false}}, {"none", {false, false}}, {"all", {true, true}}}) {
        SCOPED_TRACE(mode);
        // Needed to see both matches, since a query returns one result unless told otherwise.
        std::vector<Field> more{{"max_num_results", "5"}};
        if (!mode.empty()) more.push_back({"include_target_data", mode});
        Answer a = QueryPicture(photo, more);
        ASSERT_EQ(a.status, 200) << a.body;
        const auto& results = a.json.Find("results")->AsArray();
        ASSERT_EQ(results.size(), 2u) << a.body;
        for (size_t i = 0; i < 2; ++i) EXPECT_EQ(results[i].Find("target_data") != nullptr, expected[i]) << i;
    }
    EXPECT_EQ(Ids(QueryPicture(photo)).size(), 1u) << "one result by default";
}

TEST_F(QueryServiceTest, OnlyActiveProcessedTargetsMatchAndEachMatchIsCounted) {
    const std::string id = AddPoster("poster", 301);
    const std::string hidden = AddPoster("hidden", 302, false);
    const std::string photo = PhotoOf(301, 10);
    // This query comes before processing is over and must not be counted: the total checked
    // further down is 3, made up of the three later matches.
    EXPECT_TRUE(Ids(QueryPicture(photo)).empty()) << "still processing";
    clock_->Advance(3s);
    EXPECT_EQ(Ids(QueryPicture(photo)), std::vector<std::string>{id});
    EXPECT_TRUE(Ids(QueryPicture(PhotoOf(302, 11))).empty()) << "inactive";

    // Moves into April, so the match made so far counts for the previous month and the next two
    // for the current one: 1 + 2 = 3 in total.
    clock_->Set(std::chrono::sys_days(std::chrono::year(2024) / 4 / 2) + 10h);
    EXPECT_EQ(Ids(QueryPicture(photo)), std::vector<std::string>{id});
    EXPECT_EQ(Ids(QueryPicture(photo)), std::vector<std::string>{id});
    Answer summary = VwsGet("/summary/" + id);
    EXPECT_EQ(summary.json.Find("total_recos")->AsInt(), 3);
    EXPECT_EQ(summary.json.Find("current_month_recos")->AsInt(), 2);
    EXPECT_EQ(summary.json.Find("previous_month_recos")->AsInt(), 1);
    EXPECT_EQ(VwsGet("/summary/" + hidden).json.Find("total_recos")->AsInt(), 0);
    // The summary without an id covers all targets: 3 for the poster and 0 for the hidden one.
    EXPECT_EQ(VwsGet("/summary").json.Find("total_recos")->AsInt(), 3);

    // Deactivated, the target stops matching; activated again, it matches again.
    ASSERT_EQ(VwsSend("PUT", "/targets/" + id, R"({"active_flag":false})").status, 200);
    // With the usual processing time over, the empty answer must come from the flag and not from a
    // target that is still being processed.
    clock_->Advance(3s);
    EXPECT_TRUE(Ids(QueryPicture(photo)).empty());
    ASSERT_EQ(VwsSend("PUT", "/targets/" + id, R"({"active_flag":true})").status, 200);
    clock_->Advance(3s);
    EXPECT_EQ(Ids(QueryPicture(photo)), std::vector<std::string>{id});
    ASSERT_EQ(VwsSend("DELETE", "/targets/" + id, "").status, 200);
    // The clock is not moved after the deletion, so the target has to be gone at once.
    EXPECT_TRUE(Ids(QueryPicture(photo)).empty());
}

TEST_F(QueryServiceTest, WithoutTheWorkerTheFirstQueryComputesTheFeaturesOfTargetsAddedMeanwhile) {
    // Set before Restart so that the services come up again without the worker.
    featuresAhead_ = false;
    Restart();
    const std::string id = AddPoster("poster", 501);
    clock_->Advance(3s);
    EXPECT_EQ(services_->query().ComputedFeatures(), 0) << "no worker computes them ahead";
    EXPECT_EQ(Ids(QueryPicture(PhotoOf(501, 13))), std::vector<std::string>{id});
    // The count went from 0 to 1 across the query, so the query itself did the work.
    EXPECT_EQ(services_->query().ComputedFeatures(), 1);
    // A target added after the first query is found too.
    const std::string second = AddPoster("second", 502);
    clock_->Advance(3s);
    EXPECT_EQ(Ids(QueryPicture(PhotoOf(502, 14))), std::vector<std::string>{second});
}

TEST_F(QueryServiceTest, FeaturesAndClientKeysAreKeptAcrossARestart) {
    const std::string id = AddPoster("poster", 401);
    clock_->Advance(3s);
    // Brings the features up to date before the restart, so there is something to read back
    // afterwards.
    ASSERT_TRUE(services_->query().Synchronise());
    EXPECT_EQ(services_->query().ComputedFeatures(), 1);
    // A copy, because Restart replaces the services that the reference from credentials() belongs
    // to.
    const ServiceCredentials before = services_->credentials();
    EXPECT_TRUE(IsVwsKey(before.clientAccessKey));
    EXPECT_TRUE(IsVwsKey(before.clientSecretKey));
    EXPECT_NE(before.clientAccessKey, before.accessKey);

    Restart();
    EXPECT_EQ(services_->credentials().clientAccessKey, before.clientAccessKey);
    EXPECT_EQ(services_->credentials().clientSecretKey, before.clientSecretKey);
    EXPECT_EQ(Ids(QueryPicture(PhotoOf(401, 12))), std::vector<std::string>{id});
    // Read after a query that found the poster, so the features were in use although this run
    // computed none.
    EXPECT_EQ(services_->query().ComputedFeatures(), 0) << "features were read back, not computed again";
}

TEST(ServiceCredentialsTest, AFolderWithoutClientKeysGetsThemOnce) {
    // The random suffix keeps runs at the same time from sharing a folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("arcon-creds-" + crypto::ToHex(crypto::RandomBytes(6)));
    std::filesystem::create_directories(folder);
    const auto file = folder / "credentials.json";
    {
        // The inner block closes the stream, so the file is written out in full before it is
        // loaded.
        std::ofstream out(file);
        // Holds the server keys but no client keys, which is the state that the load has to
        // complete.
        out << R"({"vws_access_key":")" << std::string(40, '1') << R"(","vws_secret_key":")"
            << std::string(40, '2') << R"(","content_login":"arcon","content_password":"pw"})";
    }
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto first = LoadOrCreateCredentials(folder);
    ASSERT_TRUE(first) << first.error().message;
    // Filling in the client keys must leave the keys already in the file as they were.
    EXPECT_EQ(first->accessKey, std::string(40, '1'));
    EXPECT_TRUE(IsVwsKey(first->clientAccessKey));
    // The second load must find the client keys that the first one stored; newly made ones would
    // differ.
    auto second = LoadOrCreateCredentials(folder);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->clientSecretKey, first->clientSecretKey);
    // Checked after both loads, so adding the keys must not have opened the file to the group.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
    std::filesystem::remove_all(folder);
}

TEST(MultipartBodyTest, SplitsPartsAndRefusesMalformedBodies) {
    EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=abc"), "abc");
    // The media type is matched without regard to case, other parameters may come first, and
    // quotes around the boundary are removed.
    EXPECT_EQ(MultipartBoundary("Multipart/Form-Data; charset=x; boundary=\"a b\""), "a b");
    EXPECT_EQ(MultipartBoundary("multipart/form-data"), "");
    EXPECT_EQ(MultipartBoundary("application/json; boundary=abc"), "");

    // Text before the first delimiter is skipped. The image content holds "--b-not-yet" at the
    // start of a line, which begins like the delimiter but goes on with other text, so it must
    // stay content. The second part uses a lower-case header name and an unquoted name.
    const std::string body =
        "preamble\r\n--b\r\nContent-Disposition: form-data; name=\"image\"; filename=\"q.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n\r\n--b-not-yet\r\n--b\r\ncontent-disposition: form-data; "
        "name=n\r\n\r\n5"
        "\r\n--b--\r\n";
    auto parts = ParseMultipartBody(body, "b");
    ASSERT_TRUE(parts) << parts.error().message;
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "image");
    EXPECT_EQ((*parts)[0].fileName, "q.jpg");
    EXPECT_EQ((*parts)[0].contentType, "image/jpeg");
    // The line break at the start belongs to the content; the one just before the next delimiter
    // does not.
    EXPECT_EQ((*parts)[0].content, "\r\n--b-not-yet");
    EXPECT_EQ((*parts)[1].name, "n");
    EXPECT_EQ((*parts)[1].content, "5");

    // In order: an empty body, a part that is never closed, a part without Content-Disposition,
    // one without a name, a header line without a colon, and a delimiter that merely begins with
    // the right boundary.
    for (const char* bad : {"", "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nunclosed",
                            "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--",
                            "--b\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b--",
                            "--b\r\nno colon here\r\n\r\nx\r\n--b--", "--bx\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseMultipartBody(bad, "b").has_value());
    }
}

}  // namespace
}  // namespace arcon::local_services::testing
