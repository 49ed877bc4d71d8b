// The recognizer behind the interface of recognizer.h: the features, matching and index of this folder.
// Built into the module arcon-recognition.so and into the executables that link it in.

#include <memory>
#include <utility>

#include <opencv2/core.hpp>

#include "recognition/picture_features.h"
#include "recognition/recognizer.h"
#include "recognition/target_index.h"

namespace arcon::recognition {
namespace {

class OpenCvFeatures final : public Features {
public:
    explicit OpenCvFeatures(PictureFeatures f) : features(std::move(f)) {}
    bool empty() const override { return features.empty(); }
    PictureFeatures features;
};

// Every Features this set sees was made by the recognizer below.
const PictureFeatures& Of(const Features& f) { return static_cast<const OpenCvFeatures&>(f).features; }

class OpenCvTargetSet final : public TargetSet {
public:
    void Add(const std::string& id, std::shared_ptr<const Features> features) override {
        // The index keeps the picture features alive through an aliasing pointer to the wrapper.
        const PictureFeatures* inner = &Of(*features);
        index_.Add(id, std::shared_ptr<const PictureFeatures>(std::move(features), inner));
    }
    void Remove(const std::string& id) override { index_.Remove(id); }
    std::vector<std::string> Query(const Features& query, size_t maxResults,
                                   const Filter& accept) const override {
        std::vector<std::string> ids;
        for (auto& found : index_.Query(Of(query), maxResults, accept)) ids.push_back(std::move(found.id));
        return ids;
    }

private:
    TargetIndex index_;
};

class OpenCvRecognizer final : public Recognizer {
public:
    uint32_t FeaturesVersion() const override { return kFeaturesVersion; }
    std::shared_ptr<const Features> Extract(const GreyPixels& picture, FeatureRole role) const override {
        if (picture.width <= 0 || picture.height <= 0 ||
            picture.pixels.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
            return std::make_shared<const OpenCvFeatures>(PictureFeatures{});
        // OpenCV only reads the pixels; the Mat header needs them writable in its type.
        const cv::Mat grey(picture.height, picture.width, CV_8UC1,
                           const_cast<uint8_t*>(picture.pixels.data()));
        return std::make_shared<const OpenCvFeatures>(ExtractFeatures(grey, role));
    }
    std::vector<uint8_t> Serialize(const Features& features) const override {
        return SerializeFeatures(Of(features));
    }
    Result<std::shared_ptr<const Features>> Parse(std::span<const uint8_t> bytes) const override {
        auto parsed = ParseFeatures(bytes);
        if (!parsed) return std::unexpected(parsed.error());
        return std::make_shared<const OpenCvFeatures>(std::move(*parsed));
    }
    std::unique_ptr<TargetSet> NewTargetSet() const override { return std::make_unique<OpenCvTargetSet>(); }
};

}  // namespace
}  // namespace arcon::recognition

// The entry point LoadRecognizer looks for, in the executable or in the module.
extern "C" __attribute__((visibility("default"))) const arcon::recognition::Recognizer* ArconRecognizer() {
    static const arcon::recognition::OpenCvRecognizer kRecognizer;
    return &kRecognizer;
}
