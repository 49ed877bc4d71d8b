/*
 * Fetches pictures from the content server over blocking HTTP calls and builds viewable content
 * from a recognition match. Both picture requests first get a token, which the first successful
 * sign-in stores for later calls. ContentFromMatch decodes the match's metadata into a package,
 * asks for the target picture by the id inside that package, then passes the source on so that the
 * elements can get theirs. A failure comes back as a Result whose message usually names the target
 * or picture concerned.
 */
#include "viewer/content_server_source.h"

#include <string_view>

#include "platform/crypto/crypto.h"
#include "platform/json/reader.h"
#include "platform/net/http_client.h"
#include "server/content_server_requests.h"
#include "server/token_cut.h"

namespace arcon::viewer {

namespace {

// The members of a target record answer that the viewer reads.
struct TargetRecordAnswer {
    std::string result;
    std::string image;
    template <typename V>
    void VisitFields(V& v) {
        v("result", result);
        v("image", image);
    }
};

// Views the string's bytes without copying them, so the string must outlive the span.
std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Sends nothing: the sign-in waits for the first picture. The client is held by reference and must
// outlive this object.
ContentServerSource::ContentServerSource(std::string baseUrl, std::string login, std::string password,
                                         net::HttpClient& client)
    : baseUrl_(std::move(baseUrl)),
      login_(std::move(login)),
      password_(std::move(password)),
      client_(client) {}

Result<std::string> ContentServerSource::Token() {
    // An empty token_ means not signed in yet. A failed sign-in leaves it empty, so the next
    // picture request tries again.
    if (!token_.empty()) return token_;
    const net::HttpExchange answer =
        client_.SendBlocking(server::ContentServerRequests::SignIn(baseUrl_, login_, password_));
    if (answer.HasError()) {
        // A 401 gets its own code and names the settings to check, since wrong credentials are for
        // the user to correct; other failures keep the code the exchange reports.
        if (answer.statusCode() == 401)
            return Fail(ErrorCode::Refused,
                        "the content server refused the sign-in (check ARCON_CONTENT_LOGIN and "
                        "ARCON_CONTENT_PASSWORD)");
        return Fail(answer.ToError().code, "content server sign-in: " + answer.error());
    }
    // The answer holds the token: it goes nowhere but into the requests.
    Result<std::string> token = server::TokenCut::Cut(answer.text());
    if (!token) return Fail(ErrorCode::Invalid, "content server sign-in: " + token.error().message);
    token_ = std::move(*token);
    return token_;
}

Result<cv::Mat> ContentServerSource::TargetPicture(int32_t targetId) {
    Result<std::string> token = Token();
    // A sign-in error passes through unchanged, without the record's name in front, because it
    // does not concern this one target.
    if (!token) return std::unexpected(token.error());
    const net::HttpExchange answer =
        client_.SendBlocking(server::ContentServerRequests::TargetGet(baseUrl_, targetId, *token));
    const std::string what = "target record " + std::to_string(targetId);
    if (answer.HasError()) return Fail(answer.ToError().code, what + ": " + answer.error());
    Result<TargetRecordAnswer> record = json::Read<TargetRecordAnswer>(answer.text());
    if (!record) return Fail(ErrorCode::Invalid, what + ": the answer is not a target record");
    // Tested before decoding, so that a record without a picture is reported as NotFound and not
    // as Invalid data.
    if (record->image.empty())
        return Fail(ErrorCode::NotFound, what + " has no picture on the content server");
    Result<crypto::Bytes> bytes = crypto::Base64Decode(record->image);
    if (!bytes) return Fail(ErrorCode::Invalid, what + ": its picture is not Base64");
    Result<cv::Mat> picture = DecodePicture(*bytes);
    if (!picture) return Fail(ErrorCode::Invalid, what + ": " + picture.error().message);
    return picture;
}

// Unlike the target record, where the picture is Base64 inside JSON, the answer body here is the
// picture file itself and goes straight to the decoder.
Result<cv::Mat> ContentServerSource::Picture(int32_t id) {
    Result<std::string> token = Token();
    if (!token) return std::unexpected(token.error());
    const net::HttpExchange answer =
        client_.SendBlocking(server::ContentServerRequests::TargetFileGet(baseUrl_, id, *token));
    const std::string what = "content picture " + std::to_string(id);
    if (answer.HasError()) return Fail(answer.ToError().code, what + ": " + answer.error());
    Result<cv::Mat> picture = DecodePicture(Bytes(answer.text()));
    if (!picture) return Fail(ErrorCode::Invalid, what + ": " + picture.error().message);
    return picture;
}

Result<ViewContent> ContentFromMatch(const QueryMatch& match, ContentServerSource& server) {
    const std::string what = "target " + match.targetId;
    // Absent and empty metadata count as the same case: a target that has nothing to show.
    if (!match.applicationMetadata || match.applicationMetadata->empty())
        return Fail(ErrorCode::NotFound,
                    what + " has no application metadata: it was not published with content");
    Result<crypto::Bytes> json = crypto::Base64Decode(*match.applicationMetadata);
    if (!json) return Fail(ErrorCode::Invalid, what + ": its metadata is not Base64");
    // The view borrows the decoded bytes, so json has to stay alive while the package is read.
    Result<content::ContentConstructor::ContentPackage> package =
        ReadFlatPackage(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    if (!package)
        return Fail(ErrorCode::Invalid,
                    what + ": its metadata is not a content package: " + package.error().message);
    ViewContent content;
    content.targetId = match.targetId;
    content.targetName = match.name;
    // The server knows the target by the numeric id in the package, while match.targetId is the
    // recognition's own text id; the two are not interchangeable. This request comes before the
    // elements because its failure ends the whole call.
    Result<cv::Mat> picture = server.TargetPicture(package->target_id);
    if (!picture) return std::unexpected(picture.error());
    content.targetPicture = std::move(*picture);
    content.elements = ElementsFromPackage(*package, server);
    return content;
}

}  // namespace arcon::viewer
