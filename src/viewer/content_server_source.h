#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "base/error.h"
#include "viewer/view_content.h"

namespace arcon::net {
class HttpClient;
}

namespace arcon::viewer {

// A recognition's answer for one target: its id and name, and the Base64 of its application metadata
// (the flat content package).
struct QueryMatch {
    std::string targetId;
    std::string name;
    std::optional<std::string> applicationMetadata;
};

// The pictures of published constructions on the content server: the target record's picture and the
// content pictures (target files) by id. Signs in once, on first use, with the configured login.
class ContentServerSource : public PictureSource {
public:
    ContentServerSource(std::string baseUrl, std::string login, std::string password,
                        net::HttpClient& client);

    Result<cv::Mat> TargetPicture(int32_t targetId);
    Result<cv::Mat> Picture(int32_t id) override;

private:
    Result<std::string> Token();

    std::string baseUrl_;
    std::string login_;
    std::string password_;
    net::HttpClient& client_;
    std::string token_;
};

// The content a match shows: the package decoded from its metadata, the target picture and the content
// pictures from the content server (a content picture the server does not give is drawn as a placeholder;
// without the target picture nothing can be placed, which is an error).
Result<ViewContent> ContentFromMatch(const QueryMatch& match, ContentServerSource& server);

}  // namespace arcon::viewer
