/*
 * Exercises the target-management web service by sending it signed requests and checking the
 * status, result code, JSON fields and picture files that come back. A test fills a VwsRequest and
 * sends it with Vws, or uses the shorter VwsGet, VwsSend and AddTarget, all reached through the
 * ServicesTest fixture. Time comes from the fixture's clock_, so tests move it by 3 s to let a new
 * or changed target finish processing, and by 1 s to renew a request limit. That makes the order
 * of calls matter: a target still processing refuses updates and deletion.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "local_services/services_fixture.h"
#include "local_services/test_pictures.h"
#include "platform/crypto/crypto.h"

namespace arcon::local_services::testing {
namespace {

using namespace std::chrono_literals;

// The 64 x 64 ramp with its checkerboard has enough detail to finish processing as "success"; a
// Flat picture of the same size ends as "failed".
std::string DetailedPng() { return Base64(MakePng(64, 64, PngKind::Rgb, RampLeftBright)); }

class VwsServiceTest : public ServicesTest {};

// One request is sent twice, first with a body that differs from the signed one, then unchanged,
// so the changed byte is the only reason for the refusal.
TEST_F(VwsServiceTest, SignedRequestPassesAndOneChangedBodyByteFails) {
    json::Value body;
    body.Set("name", "poster");
    body.Set("width", 1);
    body.Set("image", DetailedPng());
    VwsRequest r;
    r.method = "POST";
    r.path = "/targets";
    r.contentType = "application/json";
    r.body = json::ToJson(body);

    // Changing "poster" to "Poster" keeps the length and leaves valid JSON, so neither a length
    // check nor the parser can cause the 401.
    std::string tampered = r.body;
    tampered[tampered.find("poster")] = 'P';
    r.sentBody = tampered;
    Answer refused = Vws(r);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.Code(), "AuthenticationFailure");

    // With no separate sentBody, the signed body itself goes out and the same request is accepted.
    r.sentBody.reset();
    Answer created = Vws(r);
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_EQ(created.Code(), "TargetCreated");
    EXPECT_EQ(created.json.Find("target_id")->AsString().size(), 32u);
    EXPECT_EQ(created.json.Find("transaction_id")->AsString().size(), 32u);
}

// A query string does not spoil the signature, while a signature made for another path does.
TEST_F(VwsServiceTest, SignatureCoversThePathWithoutItsQueryString) {
    EXPECT_EQ(VwsGet("/targets?page=2").status, 200);
    VwsRequest r;
    r.path = "/targets";
    r.authorization = std::nullopt;
    // Signed for /summary, sent to /targets: the path is part of what is signed.
    const auto& keys = services_->credentials();
    const std::string date = RfcDate(clock_->Now());
    // The signed text joins method, body digest, content type, date and path with line feeds. The
    // third line is empty because this GET has no content type. Everything fits the request except
    // the last line, "/summary".
    r.authorization = "VWS " + keys.accessKey + ":" +
                      crypto::HmacSha1Base64(
                          keys.secretKey, "GEZ\nx66t8pm19i38m076p0285122lxz7395s\n\n" + date + "\n/summary");
    // The header must carry the very date text that was signed, or the date would be a second
    // reason for the refusal.
    r.date = date;
    EXPECT_EQ(Vws(r).Code(), "AuthenticationFailure");
}

// The limit is inclusive: an offset of exactly 5 minutes (300 s) passes and 6 minutes (360 s)
// fails, whether the date lies behind or ahead of the service's clock.
TEST_F(VwsServiceTest, DateSkewBeyondFiveMinutesIsRefused) {
    struct Case {
        std::chrono::seconds offset;
        int status;
    };
    for (Case c : {Case{-6min, 403}, Case{6min, 403}, Case{-4min, 200}, Case{5min, 200}}) {
        VwsRequest r;
        // The offset is taken from the fixture's clock, not the system's, so the cases sitting
        // near the limit give the same result on a slow machine.
        r.date = RfcDate(clock_->Now() + c.offset);
        Answer a = Vws(r);
        EXPECT_EQ(a.status, c.status) << c.offset.count();
        if (c.status == 403) {
            EXPECT_EQ(a.Code(), "RequestTimeTooSkewed");
        }
    }
}

// Separates two kinds of refusal. A malformed header, an unknown access key and a missing or
// unreadable date answer 400 "Fail"; an absent authorization header, a wrong secret and a missing
// content type answer 401 "AuthenticationFailure".
TEST_F(VwsServiceTest, RefusesBadAuthorizationAndDateHeaders) {
    // Serves once as a wrong secret and once as an unknown access key, which must give different
    // answers: 401 for the first, 400 for the second.
    const std::string otherKey(40, 'a');
    struct Case {
        const char* what;
        VwsRequest request;
        int status;
        const char* code;
    };
    // Each request starts from a fresh VwsRequest in its own block, so a setting made for one case
    // cannot leak into the next.
    std::vector<Case> cases;
    {
        VwsRequest r;
        r.authorization = "";
        cases.push_back({"no authorization header", r, 401, "AuthenticationFailure"});
    }
    {
        VwsRequest r;
        r.secretKey = otherKey;
        cases.push_back({"signed with another secret", r, 401, "AuthenticationFailure"});
    }
    {
        VwsRequest r;
        // There is no colon after the key here, while the next case has the colon but nothing
        // behind it. Both count as malformed (400), not as a wrong signature (401).
        r.authorization = "VWS " + services_->credentials().accessKey;
        cases.push_back({"no signature", r, 400, "Fail"});
    }
    {
        VwsRequest r;
        r.authorization = "VWS " + services_->credentials().accessKey + ":";
        cases.push_back({"empty signature", r, 400, "Fail"});
    }
    {
        VwsRequest r;
        r.accessKey = otherKey;
        cases.push_back({"unknown access key", r, 400, "Fail"});
    }
    {
        VwsRequest r;
        r.sendDate = false;
        cases.push_back({"no date", r, 400, "Fail"});
    }
    {
        VwsRequest r;
        // An ISO 8601 time is refused for its form with 400; it never gets as far as the 403 for a
        // skewed clock.
        r.date = "2024-03-15T12:00:00Z";
        cases.push_back({"date not RFC 1123", r, 400, "Fail"});
    }
    {
        VwsRequest r;
        r.method = "POST";
        r.path = "/targets";
        r.body = "{}";
        cases.push_back({"POST without content type", r, 401, "AuthenticationFailure"});
    }
    {
        VwsRequest r;
        r.method = "PUT";
        // No target has this id, yet the expected answer is 401 and not "UnknownTarget":
        // authentication is settled before the target is looked up.
        r.path = "/targets/0123";
        r.body = "{}";
        cases.push_back({"PUT without content type", r, 401, "AuthenticationFailure"});
    }
    for (const Case& c : cases) {
        Answer a = Vws(c.request);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        EXPECT_EQ(a.Code(), c.code) << c.what;
    }
}

// Faults in the shape of the body (JSON, keys, types, ranges) give 400, faults in the decoded
// image or metadata give 422, and a name already in use gives 403. The last three entries are
// accepted, to show the near side of the limits.
TEST_F(VwsServiceTest, RefusesBadTargetBodies) {
    // The "name taken" case needs this target to exist. The clock is not moved, so a name counts
    // as taken while its target is still processing.
    ASSERT_EQ(AddTarget("taken", DetailedPng()).status, 201);
    const std::string png = DetailedPng();
    // A ready-made valid image member, so that a case about another field is not refused because
    // of its picture.
    const std::string image = "\"image\":\"" + png + "\"";
    struct Case {
        const char* what;
        std::string body;
        int status;
        const char* code;
    };
    // Base64 writes 4 characters for each 3 bytes begun, so 2,359,294 bytes become 3,145,728
    // characters. The zeros are no picture either, yet "ImageTooLarge" is expected and not
    // "BadImage", so the size has to be checked first.
    const std::string tooLarge = Base64(Bytes(2'359'294, 0));
    // One byte separates this value from the next: 1,048,575 bytes are accepted, while 1,048,576
    // (1 MiB) give "MetadataTooLarge".
    const std::string largestMetadata = Base64(Bytes(1'048'575, 'm'));
    const std::string tooMuchMetadata = Base64(Bytes(1'048'576, 'm'));
    // The accepted entries use the names "big", "jpeg" and "grey", which differ from each other
    // and from "taken", so none fails on a name clash. The decompression bomb is a small file
    // whose header claims 20000 x 20000, or 400 million pixels, and must be turned down as
    // "BadImage".
    const Case cases[] = {
        {"not JSON", "name=x", 400, "Fail"},
        {"not an object", "[1]", 400, "Fail"},
        {"unknown key", R"({"name":"a","width":1,"colour":"red",)" + image + "}", 400, "Fail"},
        {"empty name", R"({"name":"","width":1,)" + image + "}", 400, "Fail"},
        {"name of 65", R"({"name":")" + std::string(65, 'n') + R"(","width":1,)" + image + "}", 400, "Fail"},
        {"name not text", R"({"name":5,"width":1,)" + image + "}", 400, "Fail"},
        {"width 0", R"({"name":"a","width":0,)" + image + "}", 400, "Fail"},
        {"width text", R"({"name":"a","width":"1",)" + image + "}", 400, "Fail"},
        {"no image", R"({"name":"a","width":1})", 400, "Fail"},
        {"active not boolean", R"({"name":"a","width":1,"active_flag":1,)" + image + "}", 400, "Fail"},
        {"image not Base64", R"({"name":"a","width":1,"image":"%%%"})", 422, "Fail"},
        {"image not a picture", R"({"name":"a","width":1,"image":")" + Base64(Bytes(300, 7)) + "\"}", 422,
         "BadImage"},
        {"RGBA PNG",
         R"({"name":"a","width":1,"image":")" + Base64(MakePng(32, 32, PngKind::Rgba, RampLeftBright)) +
             "\"}",
         422, "BadImage"},
        {"palette PNG",
         R"({"name":"a","width":1,"image":")" + Base64(MakePng(32, 32, PngKind::Palette, RampLeftBright)) +
             "\"}",
         422, "BadImage"},
        {"CMYK JPEG",
         R"({"name":"a","width":1,"image":")" + Base64(MakeJpeg(32, 32, JpegKind::Cmyk, RampLeftBright)) +
             "\"}",
         422, "BadImage"},
        {"decompression bomb",
         R"({"name":"a","width":1,"image":")" + Base64(PngClaimingSize(20000, 20000)) + "\"}", 422,
         "BadImage"},
        {"image too large", R"({"name":"a","width":1,"image":")" + tooLarge + "\"}", 422, "ImageTooLarge"},
        {"metadata not Base64", R"({"name":"a","width":1,"application_metadata":"a=b",)" + image + "}", 422,
         "Fail"},
        {"metadata too large",
         R"({"name":"a","width":1,"application_metadata":")" + tooMuchMetadata + "\"," + image + "}", 422,
         "MetadataTooLarge"},
        {"name taken", R"({"name":"taken","width":1,)" + image + "}", 403, "TargetNameExist"},
        {"largest metadata",
         R"({"name":"big","width":1,"application_metadata":")" + largestMetadata + "\"," + image + "}", 201,
         "TargetCreated"},
        {"null metadata, greyscale JPEG, no active flag",
         R"({"name":"jpeg","width":0.5,"application_metadata":null,"image":")" +
             Base64(MakeJpeg(48, 40, JpegKind::Grey, RampLeftBright)) + "\"}",
         201, "TargetCreated"},
        {"empty metadata, greyscale PNG",
         R"({"name":"grey","width":1,"application_metadata":"","image":")" +
             Base64(MakePng(48, 40, PngKind::Grey, RampLeftBright)) + "\"}",
         201, "TargetCreated"},
    };
    for (const Case& c : cases) {
        Answer a = VwsSend("POST", "/targets", c.body);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        EXPECT_EQ(a.Code(), c.code) << c.what;
    }
}

// Follows one target through its life: processing, success, update, processing again, success,
// deletion. Each step relies on the state left by the one before.
TEST_F(VwsServiceTest, TargetIsProcessingThenSuccessOnTheClock) {
    Answer created = AddTarget("poster", DetailedPng());
    ASSERT_EQ(created.status, 201);
    const std::string id = created.json.Find("target_id")->AsString();

    Answer record = VwsGet("/targets/" + id);
    ASSERT_EQ(record.status, 200);
    EXPECT_EQ(record.json.Find("status")->AsString(), "processing");
    // While processing, the record can be read but not changed, and the two refusals carry
    // different codes: "TargetStatusProcessing" for DELETE and "TargetStatusNotSuccess" for PUT.
    EXPECT_EQ(VwsSend("DELETE", "/targets/" + id, "").Code(), "TargetStatusProcessing");
    EXPECT_EQ(VwsSend("PUT", "/targets/" + id, R"({"width":2})").Code(), "TargetStatusNotSuccess");

    clock_->Advance(3s);
    record = VwsGet("/targets/" + id);
    EXPECT_EQ(record.json.Find("status")->AsString(), "success");
    const json::Value* t = record.json.Find("target_record");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Find("target_id")->AsString(), id);
    EXPECT_EQ(t->Find("name")->AsString(), "poster");
    EXPECT_TRUE(t->Find("active_flag")->AsBool());
    EXPECT_EQ(t->Find("width")->AsDouble(), 1.0);
    // Only the range 3 to 5 is fixed for a detailed picture, which leaves the exact rating free to
    // change.
    EXPECT_GE(t->Find("tracking_rating")->AsInt(), 3);
    EXPECT_LE(t->Find("tracking_rating")->AsInt(), 5);
    EXPECT_TRUE(t->Find("reco_rating")->IsString());

    // An accepted update processes again.
    Answer updated = VwsSend("PUT", "/targets/" + id, R"({"name":"poster 2","active_flag":false})");
    EXPECT_EQ(updated.status, 200);
    EXPECT_EQ(updated.Code(), "Success");
    EXPECT_EQ(VwsGet("/targets/" + id).json.Find("status")->AsString(), "processing");
    // The accepted update put the target back into processing, so without this step the DELETE
    // further down would be refused.
    clock_->Advance(3s);
    record = VwsGet("/targets/" + id);
    EXPECT_EQ(record.json.Find("target_record")->Find("name")->AsString(), "poster 2");
    EXPECT_FALSE(record.json.Find("target_record")->Find("active_flag")->AsBool());

    Answer deleted = VwsSend("DELETE", "/targets/" + id, "");
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.Code(), "Success");
    // A deleted id must be unknown to all three lookups, not just to the target record.
    for (const char* path : {"/targets/", "/summary/", "/duplicates/"}) {
        Answer gone = VwsGet(path + id);
        EXPECT_EQ(gone.status, 404) << path;
        EXPECT_EQ(gone.Code(), "UnknownTarget") << path;
    }
    // An empty id is answered as an unknown target too.
    EXPECT_EQ(VwsSend("DELETE", "/targets/", "").Code(), "UnknownTarget");
}

// Covers the reasons an update is refused: a name held by another target, an unknown key, an
// unknown id, and a target that did not finish with success.
TEST_F(VwsServiceTest, UpdateChecksNameStatusAndBody) {
    const std::string a = AddTarget("first", DetailedPng()).json.Find("target_id")->AsString();
    ASSERT_EQ(AddTarget("second", Base64(MakePng(64, 64, PngKind::Rgb, RampRightBright))).status, 201);
    // A single grey level offers nothing to track, so this target ends as "failed" with rating 0
    // once the clock moves.
    const std::string flat =
        AddTarget("flat", Base64(MakePng(64, 64, PngKind::Rgb, Flat))).json.Find("target_id")->AsString();
    clock_->Advance(3s);

    EXPECT_EQ(VwsSend("PUT", "/targets/" + a, R"({"name":"second"})").Code(), "TargetNameExist");
    // Sending a target its own current name is no clash; only the names of other targets count.
    EXPECT_EQ(VwsSend("PUT", "/targets/" + a, R"({"name":"first"})").Code(), "Success");
    // The update just accepted started processing again. After this step the target is finished,
    // so the unknown key "height" is the one thing wrong with the next request.
    clock_->Advance(3s);
    EXPECT_EQ(VwsSend("PUT", "/targets/" + a, R"({"height":2})").Code(), "Fail");
    // The id has the usual 32 characters but belongs to no target.
    EXPECT_EQ(VwsSend("PUT", "/targets/" + std::string(32, '0'), R"({"width":2})").Code(), "UnknownTarget");

    Answer failed = VwsGet("/targets/" + flat);
    EXPECT_EQ(failed.json.Find("status")->AsString(), "failed");
    EXPECT_EQ(failed.json.Find("target_record")->Find("tracking_rating")->AsInt(), 0);
    // A failed target refuses updates with the same code as one still processing.
    EXPECT_EQ(VwsSend("PUT", "/targets/" + flat, R"({"width":2})").Code(), "TargetStatusNotSuccess");
    // A failed target may be deleted.
    EXPECT_EQ(VwsSend("DELETE", "/targets/" + flat, "").status, 200);
}

// Places one target in each state and checks that the database summary counts them apart, then
// checks the summary of a single target and the list.
TEST_F(VwsServiceTest, SummariesCarryEveryKeyAndTheCounts) {
    const std::string id = AddTarget("poster", DetailedPng()).json.Find("target_id")->AsString();
    ASSERT_EQ(AddTarget("hidden", Base64(MakePng(64, 64, PngKind::Rgb, RampRightBright)), false).status, 201);
    ASSERT_EQ(AddTarget("flat", Base64(MakePng(64, 64, PngKind::Grey, Flat))).status, 201);

    Answer database = VwsGet("/summary");
    // All three count as processing at first, including the inactive one and the flat one that
    // will fail.
    EXPECT_EQ(database.json.Find("processing_images")->AsInt(), 3);
    clock_->Advance(3s);
    // Added after the clock moved, so it is still processing when the summary is read. The four
    // targets then split into 1 active, 1 inactive, 1 failed and 1 processing.
    ASSERT_EQ(AddTarget("late", Base64(MakeJpeg(64, 64, JpegKind::Rgb, RampLeftBright))).status, 201);
    database = VwsGet("/summary");
    ASSERT_EQ(database.status, 200);
    EXPECT_EQ(database.json.Find("name")->AsString(), "arcon-local");
    EXPECT_EQ(database.json.Find("active_images")->AsInt(), 1);
    EXPECT_EQ(database.json.Find("inactive_images")->AsInt(), 1);
    EXPECT_EQ(database.json.Find("failed_images")->AsInt(), 1);
    EXPECT_EQ(database.json.Find("processing_images")->AsInt(), 1);
    for (const char* key : {"total_recos", "current_month_recos", "previous_month_recos"})
        EXPECT_EQ(database.json.Find(key)->AsInt(), 0) << key;

    Answer summary = VwsGet("/summary/" + id);
    ASSERT_EQ(summary.status, 200);
    // The keys are compared as a sequence, so a changed order fails the test just as a missing or
    // extra key does.
    std::vector<std::string> keys;
    for (const auto& [key, value] : summary.json.AsObject()) keys.push_back(key);
    const std::vector<std::string> expected = {"result_code", "transaction_id",      "database_name",
                                               "target_name", "upload_date",         "active_flag",
                                               "status",      "tracking_rating",     "reco_rating",
                                               "total_recos", "current_month_recos", "previous_month_recos"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(summary.json.Find("upload_date")->AsString(), "2024-03-15");
    EXPECT_EQ(summary.json.Find("status")->AsString(), "success");

    Answer list = VwsGet("/targets");
    ASSERT_EQ(list.status, 200);
    // The list holds all four targets whatever their state, and the first one added comes first.
    ASSERT_EQ(list.json.Find("results")->AsArray().size(), 4u);
    EXPECT_EQ(list.json.Find("results")->AsArray()[0].AsString(), id);
}

// Of three other targets, one qualifies as a duplicate; the other two fail on the active flag or
// on the picture.
TEST_F(VwsServiceTest, DuplicatesAreActiveFinishedTargetsWithTheSamePicture) {
    const std::string original = AddTarget("original", DetailedPng()).json.Find("target_id")->AsString();
    // Halving the coordinates draws each pixel of the 64 x 64 original as a 2 x 2 block: (2,0) and
    // (3,1) both read (1,0). The picture is the same, but size, format and bytes differ, so
    // comparing files would not find it.
    const std::string copy =
        AddTarget("copy", Base64(MakeJpeg(128, 128, JpegKind::Rgb,
                                          [](int x, int y) { return RampLeftBright(x / 2, y / 2); })))
            .json.Find("target_id")
            ->AsString();
    // Shows the same picture as the original, so only its inactive flag keeps it out of the
    // result.
    ASSERT_EQ(
        AddTarget("inactive copy", Base64(MakePng(64, 64, PngKind::Grey, RampLeftBright)), false).status,
        201);
    ASSERT_EQ(AddTarget("other", Base64(MakePng(64, 64, PngKind::Rgb, RampRightBright))).status, 201);

    // Still processing: not yet anyone's duplicate.
    EXPECT_TRUE(VwsGet("/duplicates/" + original).json.Find("similar_targets")->AsArray().empty());
    clock_->Advance(3s);
    Answer d = VwsGet("/duplicates/" + original);
    ASSERT_EQ(d.status, 200);
    const auto& similar = d.json.Find("similar_targets")->AsArray();
    // One entry means the original is not listed as its own duplicate, and that the inactive copy
    // and the mirrored ramp were left out.
    ASSERT_EQ(similar.size(), 1u) << d.body;
    EXPECT_EQ(similar[0].AsString(), copy);
}

// A name sent as raw UTF-8 must come back with its non-ASCII letters escaped, in JSON without
// spaces.
TEST_F(VwsServiceTest, AnswersAreCompactAscii) {
    const std::string name = "\xD0\x9F\xD0\xBE\xD1\x81\xD1\x82\xD0\xB5\xD1\x80";  // "Постер"
    json::Value body;
    body.Set("name", name);
    body.Set("width", 1);
    body.Set("image", DetailedPng());
    // Utf8 escaping puts the letters into the request as they are, so the escapes found in the
    // answer are the service's own work.
    Answer created = VwsSend("POST", "/targets", json::ToJson(body, json::Escaping::Utf8));
    ASSERT_EQ(created.status, 201);
    Answer summary = VwsGet("/summary/" + created.json.Find("target_id")->AsString());
    EXPECT_NE(summary.body.find(R"("target_name":"\u041F\u043E\u0441\u0442\u0435\u0440")"), std::string::npos)
        << summary.body;
    EXPECT_EQ(summary.json.Find("target_name")->AsString(), name);
    // Neither the name nor any other value in this summary contains a space, so a single one would
    // have to come from the formatting.
    EXPECT_EQ(summary.body.find(' '), std::string::npos);
}

TEST_F(VwsServiceTest, BodyOverThirtyTwoMebibytesIs413) {
    VwsRequest r;
    r.method = "POST";
    r.path = "/targets";
    r.contentType = "application/json";
    // One byte over the limit: 32 x 1,048,576 + 1 = 33,554,433. Blanks are not valid JSON either,
    // but the answer must be 413 for the size and not 400 for the content.
    r.body = std::string((size_t{32} << 20) + 1, ' ');
    Answer a = Vws(r);
    EXPECT_EQ(a.status, 413);
}

// Credentials, targets and the check for names in use must all survive a restart.
TEST_F(VwsServiceTest, RestartKeepsTargetsAndKeys) {
    const std::string id = AddTarget("poster", DetailedPng()).json.Find("target_id")->AsString();
    // Taken as a copy, so that the values from before the restart are still there to compare with.
    const ServiceCredentials before = services_->credentials();
    Restart();
    EXPECT_EQ(services_->credentials().accessKey, before.accessKey);
    EXPECT_EQ(services_->credentials().secretKey, before.secretKey);
    EXPECT_EQ(services_->credentials().password, before.password);
    Answer record = VwsGet("/targets/" + id);
    ASSERT_EQ(record.status, 200);
    EXPECT_EQ(record.json.Find("target_record")->Find("name")->AsString(), "poster");
    EXPECT_EQ(AddTarget("poster", DetailedPng()).Code(), "TargetNameExist");
}

// Lowers the limit to three requests per second, so that a few calls are enough to reach it.
class RateLimitedVwsTest : public ServicesTest {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp runs, so that the limit is in place when the fixture
        // sets itself up.
        rateLimit_ = 3;
        ServicesTest::SetUp();
    }
};

// The clock stands still during the first four requests, so they share one second however long
// they really take: three pass and the fourth gets 429. Moving on by 1 s lets requests through
// again.
TEST_F(RateLimitedVwsTest, RequestsBeyondTheLimitPerSecondAre429) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VwsGet("/summary").status, 200);
    Answer refused = VwsGet("/summary");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.Code(), "TooManyRequests");
    clock_->Advance(1s);
    EXPECT_EQ(VwsGet("/summary").status, 200);
}

}  // namespace
}  // namespace arcon::local_services::testing

namespace arcon::local_services::testing {
namespace {

using namespace std::chrono_literals;

// Requests that fail authentication are counted apart from properly signed ones. Three get 401 and
// the fourth 429, yet the owner still has all three requests in that same second.
TEST_F(RateLimitedVwsTest, UnsignedTrafficDoesNotUseUpTheOwnersBudget) {
    VwsRequest forged;
    // The access key is right and only the signature is wrong, which gives 401; an unknown key
    // would give 400.
    forged.authorization = "VWS " + services_->credentials().accessKey + ":AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Vws(forged).status, 401);
    EXPECT_EQ(Vws(forged).status, 429);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VwsGet("/summary").status, 200) << "signed request " << i;
    EXPECT_EQ(VwsGet("/summary").status, 429);
}

// Counts the regular files directly inside the folder, without entering subfolders. This overload
// of directory_iterator throws if the folder does not exist.
size_t StoredFiles(const std::filesystem::path& folder) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

// Checks the number of stored files after refused and accepted requests: a refusal adds none, a
// replacement swaps one for another, and deletion leaves none.
TEST_F(VwsServiceTest, PicturesAreStoredOnlyForAcceptedChangesAndRemovedWithTheirTarget) {
    const std::filesystem::path files = services_->servicesFolder() / "files";
    const std::string id = AddTarget("poster", DetailedPng()).json.Find("target_id")->AsString();
    ASSERT_EQ(StoredFiles(files), 1u);
    const std::string other = Base64(MakePng(64, 64, PngKind::Rgb, RampRightBright));

    // Three refusals follow, each carrying a new picture: a name clash, an unknown id and a target
    // still processing.
    EXPECT_EQ(AddTarget("poster", other).Code(), "TargetNameExist");
    EXPECT_EQ(VwsSend("PUT", "/targets/" + std::string(32, '0'), R"({"image":")" + other + R"("})").Code(),
              "UnknownTarget");
    EXPECT_EQ(VwsSend("PUT", "/targets/" + id, R"({"image":")" + other + R"("})").Code(),
              "TargetStatusNotSuccess");
    EXPECT_EQ(StoredFiles(files), 1u) << "a refused request left its picture";

    clock_->Advance(3s);
    EXPECT_EQ(VwsSend("PUT", "/targets/" + id, R"({"image":")" + other + R"("})").Code(), "Success");
    EXPECT_EQ(StoredFiles(files), 1u) << "the replaced picture stayed";
    // The accepted replacement is being processed, and DELETE is refused until that ends.
    clock_->Advance(3s);
    EXPECT_EQ(VwsSend("DELETE", "/targets/" + id, "").Code(), "Success");
    EXPECT_EQ(StoredFiles(files), 0u);
}

// Files that no target refers to, and leftovers with a temporary name, are cleared at start, while
// the picture of a stored target stays.
TEST_F(VwsServiceTest, StartRemovesUnreferencedAndTemporaryFiles) {
    ASSERT_EQ(AddTarget("poster", DetailedPng()).status, 201);
    const std::filesystem::path files = services_->servicesFolder() / "files";
    // The service is shut down before the stray files are planted, so only the next start can
    // remove them.
    services_.reset();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the services start.
    std::ofstream(files / std::string(64, 'a')) << "nothing refers to me";
    std::ofstream(files / (std::string(64, 'b') + ".tmp-0123")) << "half written";
    StartServices();
    EXPECT_EQ(StoredFiles(files), 1u);
    EXPECT_EQ(VwsGet("/targets").json.Find("results")->AsArray().size(), 1u);
}

}  // namespace
}  // namespace arcon::local_services::testing
