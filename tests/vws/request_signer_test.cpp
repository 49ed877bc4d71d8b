/*
 * Pins the signature scheme of the web service: the MD5 of the body goes into a five-line text,
 * whose HMAC-SHA1 under the secret key goes into the authorization header. The first tests check
 * these steps one by one. The later ones check that Sign takes the same inputs from a request and
 * sets the headers, so both routes must give equal signatures for equal input.
 */
#include "vws/request_signer.h"

#include <gtest/gtest.h>

namespace arcon::vws {
namespace {

// Expected values computed independently (HMAC-SHA1 and MD5 of the texts below) for fixed keys and date.
constexpr std::string_view kAccess = "0123456789abcdef0123456789abcdef01234567";
constexpr std::string_view kSecret = "fedcba9876543210fedcba9876543210fedcba98";
// The date is passed in rather than read from a clock, because it is part of the signed text and
// any change would alter every signature.
constexpr std::string_view kDate = "Tue, 10 Dec 2019 08:05:09 GMT";

TEST(RequestSignerTest, GetOfSummarySignsFiveLinesWithAnEmptyContentType) {
    std::string md5 = RequestSigner::ContentMd5("");
    EXPECT_EQ(md5, "d41d8cd98f00b204e9800998ecf8427e");
    std::string toSign = RequestSigner::StringToSign("GET", md5, "", kDate, "/summary");
    // The empty content type still takes its line, which leaves two line feeds in a row. No line
    // feed follows the path.
    EXPECT_EQ(toSign, "GET\nd41d8cd98f00b204e9800998ecf8427e\n\nTue, 10 Dec 2019 08:05:09 GMT\n/summary");
    // The 20 bytes of an HMAC-SHA1 make 28 Base64 characters, the last one padding.
    EXPECT_EQ(RequestSigner::Signature(kSecret, toSign), "HBoktb/EvcvCvsq7HGso4Us0k8A=");
}

TEST(RequestSignerTest, PostWithABodySignsTheBodysMd5) {
    const std::string body =
        R"({"name":"Poster","width":1,"image":"AAAA","active_flag":true,"application_metadata":"meta"})";
    std::string md5 = RequestSigner::ContentMd5(body);
    // Any change to the body, even a space or the key order, changes this digest and with it the
    // signature.
    EXPECT_EQ(md5, "afd286c626eb74f738f450dc83317cd2");
    std::string toSign = RequestSigner::StringToSign("POST", md5, "application/json", kDate, "/targets");
    EXPECT_EQ(RequestSigner::Signature(kSecret, toSign), "89mEXv521xiVl6KN1JltpnA6qi2=");
}

TEST(RequestSignerTest, SignSetsFourLowercaseHeadersInOrder) {
    const VwsEndpoint endpoint{"http://127.0.0.1:8080", std::string(kAccess), std::string(kSecret)};
    net::Request request = net::Request::Get("http://127.0.0.1:8080/summary");
    // Sign both returns the signature and writes the headers into the request.
    EXPECT_EQ(RequestSigner::Sign(request, endpoint, kDate), "HBoktb/EvcvCvsq7HGso4Us0k8A=");
    ASSERT_EQ(request.headers.size(), 4u);
    EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>("host", "127.0.0.1:8080")));
    EXPECT_EQ(request.headers[1], (std::pair<std::string, std::string>("date", std::string(kDate))));
    // The header is set even when the type is empty, matching the empty line in the signed text.
    EXPECT_EQ(request.headers[2], (std::pair<std::string, std::string>("content-type", "")));
    EXPECT_EQ(request.headers[3].first, "authorization");
    EXPECT_EQ(request.headers[3].second,
              std::string("VWS ") + std::string(kAccess) + ":HBoktb/EvcvCvsq7HGso4Us0k8A=");

    // Signing again (a retry) replaces the headers instead of adding a second set.
    RequestSigner::Sign(request, endpoint, kDate);
    EXPECT_EQ(request.headers.size(), 4u);
}

// Verb, path below the address, content type and body all come from the request itself.
TEST(RequestSignerTest, SignReadsVerbPathTypeAndBodyFromTheRequest) {
    const std::string body =
        R"({"name":"Poster","width":1,"image":"AAAA","active_flag":true,"application_metadata":"meta"})";
    const VwsEndpoint endpoint{"https://vws.example/base", std::string(kAccess), std::string(kSecret)};
    net::Request post = net::Request::Post("https://vws.example/base/targets", body);
    // Has to be set before Sign, which reads the type from the request and includes it in the
    // signature.
    post.SetHeader("content-type", "application/json");
    // Equal to the signature for "/targets" above, which shows that the endpoint's own path,
    // /base, is not signed.
    EXPECT_EQ(RequestSigner::Sign(post, endpoint, kDate), "89mEXv521xiVl6KN1JltpnA6qi2=");
    EXPECT_EQ(post.headers[0].second, "vws.example");
    // The type was set first, yet it ends up in third place: Sign decides the order.
    EXPECT_EQ(post.headers[2], (std::pair<std::string, std::string>("content-type", "application/json")));

    net::Request del = net::Request::Delete("https://vws.example/base/targets/abc", true);
    const std::string expected = RequestSigner::Signature(
        kSecret, "DELETE\nd41d8cd98f00b204e9800998ecf8427e\n\n" + std::string(kDate) + "\n/targets/abc");
    // The smaller header set changes which headers are sent, not the signed text, which keeps its
    // empty type line. Here the name is spelled "Authorization", with a capital.
    EXPECT_EQ(RequestSigner::Sign(del, endpoint, kDate, VwsHeaderSet::DateAndAuthorization), expected);
    ASSERT_EQ(del.headers.size(), 2u);
    EXPECT_EQ(del.headers[0].first, "date");
    EXPECT_EQ(del.headers[1], (std::pair<std::string, std::string>(
                                  "Authorization", "VWS " + std::string(kAccess) + ":" + expected)));
}

TEST(RequestSignerTest, EmptyKeysSignWithAnEmptyHmacKey) {
    net::Request request = net::Request::Get("https://vws.example/summary");
    RequestSigner::Sign(request, VwsEndpoint{"https://vws.example", "", ""}, kDate);
    EXPECT_EQ(request.headers[0].second, "vws.example");
    // Missing keys are not an error: the header keeps its form, with nothing between "VWS " and
    // the colon.
    EXPECT_EQ(request.headers[3].second, "VWS :JpZ0+Z5Q069HxKYDuci0St+E3W0=");
}

TEST(RequestSignerTest, HostIsTheAddressWithoutSchemeOrPath) {
    EXPECT_EQ(RequestSigner::HostOf("https://vws.vuforia.com"), "vws.vuforia.com");
    // A port belongs to the host and is kept.
    EXPECT_EQ(RequestSigner::HostOf("http://127.0.0.1:5000"), "127.0.0.1:5000");
    EXPECT_EQ(RequestSigner::HostOf("https://example.org/base"), "example.org");
}

}  // namespace
}  // namespace arcon::vws
