#include "vws/vuforia_tools.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/texture.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"
#include "platform/ui/label.h"
#include "vws/json_post.h"
#include "vws/request_signer.h"
#include "vws/target_update_body.h"
#include "vws/upload_date.h"

namespace arcon::vws {

engine::Handle<VuforiaTools> VuforiaTools::instance;

namespace {

using engine::DebugLog;
using std::chrono::milliseconds;

constexpr std::string_view kJson = "application/json";
// A Retry-After beyond this is not waited out in full: every wait has a bound.
constexpr milliseconds kMaxRetryWait{60'000};

std::optional<milliseconds> RetryAfter(const net::HttpExchange& exchange) {
    auto header = exchange.Header("Retry-After");
    if (!header) return std::nullopt;
    std::string_view text = *header;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    long seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The HTTP-date form, or anything else, falls back to the doubling wait.
    if (ec != std::errc() || end != text.data() + text.size() || seconds < 0) return std::nullopt;
    return std::min<milliseconds>(milliseconds(seconds * 1000), kMaxRetryWait);
}

// Lower case of ASCII letters and of the Cyrillic capitals (UTF-8), the letters target names are
// written in.
std::string Lowered(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < out.size()) {
            auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x90 && d <= 0x9F) {  // А..П
                out[i + 1] = static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) {  // Р..Я
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(d - 0x20);
            } else if (d >= 0x80 && d <= 0x8F) {  // Ѐ..Џ
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(d + 0x10);
            }
            ++i;
        }
    }
    return out;
}

Result<std::string> ReadFileBase64(const fs::Path& path) {
    auto bytes = fs::ReadText(path);
    if (!bytes) return Fail(bytes.error().code, fmt::format("{}: {}", path.string(), bytes.error().message));
    return crypto::Base64Encode(*bytes);
}

}  // namespace

void VuforiaTools::Setup() {
    instance = this;
    access_key = vtc.accessKey;
    secret_key = vtc.secretKey;
}

void VuforiaTools::Sleep(milliseconds span) const {
    if (sleeper_)
        sleeper_(span);
    else
        std::this_thread::sleep_for(span);
}

std::string VuforiaTools::VuforiaRequest(std::string_view requestPath, std::string_view httpAction,
                                         std::string_view contentType, std::string_view requestBody,
                                         net::Request request) {
    milliseconds backoff{1000};
    for (int attempt = 0;; ++attempt) {
        if (pacer_ != nullptr) pacer_->BeforeRequest([this](milliseconds m) { Sleep(m); });
        // Each attempt carries its own date, so a retry is not refused as stale.
        RequestSigner::Sign(request, url_, requestPath, httpAction, contentType, requestBody,
                            clock::Rfc1123Now(), access_key, secret_key);
        net::HttpExchange exchange = client().SendBlocking(request);
        if (!exchange.networkError() && exchange.statusCode() == 429 && attempt < kMaxRetries) {
            Sleep(RetryAfter(exchange).value_or(backoff));
            backoff *= 2;
            continue;
        }
        if (exchange.HasError()) {
            DebugLog::Log("requestError: " + exchange.error());
            return "fail";
        }
        if (httpAction == "DELETE") return "Deleted";
        DebugLog::Log(exchange.text());
        return exchange.text();
    }
}

std::string VuforiaTools::SendSimple(std::string_view verb, std::string path) {
    std::string address = url_ + path;
    net::Request request = verb == "DELETE" ? net::Request::Delete(std::move(address), false)
                                            : net::Request::Get(std::move(address));
    return VuforiaRequest(path, verb, "", "", std::move(request));
}

std::string VuforiaTools::GetTargetSummary(std::string_view targetID) {
    return SendSimple("GET", "/summary/" + std::string(targetID));
}

std::string VuforiaTools::ReturnCharacterName(std::string_view targetID) {
    return SendSimple("GET", "/targets/" + std::string(targetID));
}

std::string VuforiaTools::CheckDuplicates(std::string_view targetID) {
    return SendSimple("GET", "/duplicates/" + std::string(targetID));
}

std::string VuforiaTools::GetAccountSummary() { return SendSimple("GET", "/summary"); }

std::string VuforiaTools::DeleteTarget(std::string_view targetID) {
    std::string result = SendSimple("DELETE", "/targets/" + std::string(targetID));
    if (auto r = UpdateTargetInformation(targetID); !r) DebugLog::Log("refreshError: " + r.error().message);
    return result;
}

std::string VuforiaTools::UpdateTarget(std::string_view targetID,
                                       const std::optional<std::string>& targetName, float width,
                                       const std::optional<fs::Path>& imagePath, bool active,
                                       const std::optional<std::string>& metaData) {
    std::optional<std::string> image;
    if (imagePath) {
        auto base64 = ReadFileBase64(*imagePath);
        if (!base64) {
            DebugLog::Log("imageError: " + base64.error().message);
            return "fail";
        }
        image = std::move(*base64);
    }
    std::string body = BuildTargetUpdateBody(targetName, width, image, active, metaData);
    image.reset();
    std::string path = "/targets/" + std::string(targetID);
    std::string result = VuforiaRequest(path, "PUT", kJson, body, net::Request::Put(url_ + path, body));
    if (auto r = UpdateTargetInformation(targetID); !r) DebugLog::Log("refreshError: " + r.error().message);
    return result;
}

std::string VuforiaTools::UpdateImageTarget(std::string_view targetID,
                                            const std::optional<std::string>& targetName, float width,
                                            const std::optional<fs::Path>& imagePath, bool active,
                                            const std::optional<std::string>& metaData) {
    return UpdateTarget(targetID, targetName, width, imagePath, active, metaData);
}

Result<bool> VuforiaTools::PostTarget(std::string_view targetName, float width, std::string imageBase64,
                                      bool active, std::string_view metaData, std::string& newId) {
    // ASCII escapes throughout, so the content MD5 over the text and the bytes sent agree.
    std::string body = json::WriteAscii(
        JsonPost(std::string(targetName), width, std::move(imageBase64), active, std::string(metaData)));
    std::string answer =
        VuforiaRequest("/targets", "POST", kJson, body, net::Request::Post(url_ + "/targets", body));
    auto result = json::Read<VtUploadResultCode>(answer);
    if (!result) return std::unexpected(std::move(result.error()));
    newId = std::move(result->target_id);
    return answer != "fail";
}

Result<bool> VuforiaTools::UploadTarget(std::string_view targetName, float width, const fs::Path& imagePath,
                                        bool active, std::string_view metaData) {
    auto base64 = ReadFileBase64(imagePath);
    if (!base64) return std::unexpected(std::move(base64.error()));
    std::string id;
    auto posted = PostTarget(targetName, width, std::move(*base64), active, metaData, id);
    if (!posted) return posted;
    lastUploadId_ = id;
    VtTargetSummary entry;
    entry.target_id = id;
    vtc.targetSummaryList.push_back(std::move(entry));
    // The target exists now, whatever its summary says; a refresh that fails is only logged.
    if (auto r = UpdateTargetInformation(id); !r) DebugLog::Log("refreshError: " + r.error().message);
    return posted;
}

Result<bool> VuforiaTools::UploadTarget(std::string_view targetName, float width,
                                        const graphics::Texture& picture, bool active,
                                        std::string_view metaData, std::string& upload_id) {
    DebugLog::Log(fmt::format("TextureResolution: {}x{}", picture.width(), picture.height()));
    graphics::Texture copy(picture.width(), picture.height(), graphics::TextureFormat::RGBA32,
                           graphics::MipChain::No);
    std::vector<graphics::Color32> pixels = picture.GetPixels32();
    if (pixels.size() != static_cast<size_t>(picture.width()) * static_cast<size_t>(picture.height()))
        return Fail(ErrorCode::Invalid, "the picture is not readable");
    copy.SetPixels32(pixels);
    pixels = {};
    DebugLog::Log(fmt::format("TextureResolution: {}x{}", copy.width(), copy.height()));
    auto jpeg = graphics::EncodeToJPG(copy);
    if (!jpeg) return std::unexpected(std::move(jpeg.error()));
    DebugLog::Log(fmt::format("Size: {}", static_cast<double>(jpeg->size()) / 1'000'000.0));
    std::string id;
    auto posted = PostTarget(targetName, width, crypto::Base64Encode(*jpeg), active, metaData, id);
    if (!posted) return posted;
    upload_id = std::move(id);
    return posted;
}

std::string VuforiaTools::UploadImageTarget(std::string_view targetName, float width,
                                            const fs::Path& imagePath, bool active,
                                            std::string_view metaData) {
    // Both sides lowered, so an exact duplicate is caught as well as one that differs in case only.
    std::string wanted = Lowered(targetName);
    for (const VtTargetSummary& s : vtc.targetSummaryList) {
        if (Lowered(s.target_name) == wanted) {
            DebugLog::Log("That target name already exists pick another one!");
            return "nameError";
        }
    }
    auto uploaded = UploadTarget(targetName, width, imagePath, active, metaData);
    if (!uploaded) {
        DebugLog::Log("uploadError: " + uploaded.error().message);
        return "false";
    }
    return *uploaded ? "true" : "false";
}

Result<std::vector<std::string>> VuforiaTools::GetTargetIDsFromString(std::string_view readString) {
    auto list = json::Read<TargetList>(readString);
    if (!list) return std::unexpected(std::move(list.error()));
    return std::move(list->results);
}

Result<VtTargetSummary> VuforiaTools::ReadSummary(std::string_view targetId,
                                                  const std::string& answer) const {
    auto summary = json::Read<VtTargetSummary>(answer);
    if (!summary) return summary;
    summary->target_id = std::string(targetId);
    auto date = RewriteUploadDate(answer);
    if (!date) return std::unexpected(std::move(date.error()));
    summary->upload_date = std::move(*date);
    return summary;
}

Result<std::vector<std::string>> VuforiaTools::GetAllTargetNames() {
    vtc.targetSummaryList = {};
    RequestPacer pacer(kListingRequestsPerSecond);
    pacer_ = &pacer;
    struct Reset {
        RequestPacer*& p;
        ~Reset() { p = nullptr; }
    } reset{pacer_};

    auto ids = GetTargetIDsFromString(SendSimple("GET", "/targets"));
    if (!ids) return std::unexpected(std::move(ids.error()));
    std::vector<std::string> names;
    names.reserve(ids->size());
    for (size_t i = 0; i < ids->size(); ++i) {
        const std::string& id = (*ids)[i];
        auto summary = ReadSummary(id, GetTargetSummary(id));
        if (!summary) return std::unexpected(std::move(summary.error()));
        names.push_back(summary->target_name);
        vtc.targetSummaryList.push_back(std::move(*summary));
        if (listingProgress) listingProgress(i + 1, ids->size());
    }
    return names;
}

Result<void> VuforiaTools::UpdateTargetInformation(std::string_view target_id) {
    auto& list = vtc.targetSummaryList;
    std::optional<size_t> position;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const VtTargetSummary& s) { return s.target_id == target_id; });
    if (found != list.end()) {
        position = static_cast<size_t>(found - list.begin());
        list.erase(found);
    }
    std::string answer = GetTargetSummary(target_id);
    // The service no longer has the target (a deletion): the entry stays removed.
    if (answer == "fail") return {};
    auto summary = ReadSummary(target_id, answer);
    if (!summary) return std::unexpected(std::move(summary.error()));
    // A target that had no entry yet goes to the end.
    size_t at = std::min(position.value_or(list.size()), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(*summary));
    return {};
}

void VuforiaTools::TestTestMethod(std::string TargetName) { StartTask(TestMethod(std::move(TargetName))); }

engine::Task VuforiaTools::TestMethod(std::string TargetName) {
    if (!texture) {
        DebugLog::Log("uploadError: no picture to upload");
        co_return;
    }
    std::string id;
    auto uploaded = UploadTarget(TargetName, 1.0f, *texture, false, "meta", id);
    if (!uploaded) {
        DebugLog::Log("uploadError: " + uploaded.error().message);
        co_return;
    }
    target_id_ = std::move(id);
    StartTask(SummaryRequest());
    co_await engine::NextFrame{};
}

engine::Task VuforiaTools::SummaryRequest() {
    co_await engine::WaitSeconds{3};
    auto summary = json::Read<VtTargetSummary>(GetTargetSummary(target_id_));
    if (!summary) {
        DebugLog::Log("summaryError: " + summary.error().message);
        co_return;
    }
    targetSummary_ = std::move(*summary);
    if (targetSummary_.status == "success") {
        if (text) text->text = std::to_string(targetSummary_.tracking_rating);
    } else if (targetSummary_.status == "processing") {
        StartTask(SummaryRequest());
    }
}

}  // namespace arcon::vws
