#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "base/error.h"
#include "content/content_constructor.h"
#include "layouts/construction_area.h"
#include "layouts/construction_file.h"
#include "layouts/element_kind.h"
#include "platform/engine/math.h"

namespace arcon::viewer {

// One element to draw over the target, placed as the construction area placed it.
struct ViewElement {
    layouts::ElementKind kind = layouts::ElementKind::Vk;
    // The video-file element, which has no kind of its own: `kind` is not used for it.
    bool video = false;
    // The clip it plays; drawn as a framed placeholder with its caption when there is no such file.
    std::filesystem::path videoFile;
    // The box at scale 1, in construction area units.
    engine::Vector2 size = layouts::kElementSize;
    // Anchored position in the construction area: pixels from its centre, y up.
    engine::Vector2 position;
    float scale = 1;
    // Degrees counter-clockwise.
    float rotation = 0;
    std::string link;
    std::string text;
    // The single picture (one) or the slides in order; BGR. A picture that could not be had is an empty
    // matrix, drawn as a framed placeholder with the element's caption.
    std::vector<cv::Mat> pictures;
};

// What the viewer draws: the target picture it looks for and the elements over it.
struct ViewContent {
    std::string targetId;
    std::string targetName;
    // BGR.
    cv::Mat targetPicture;
    std::vector<ViewElement> elements;
};

// Reads a PNG or JPEG file into a BGR matrix.
Result<cv::Mat> ReadPicture(const std::filesystem::path& path);
// Decodes PNG or JPEG bytes into a BGR matrix.
Result<cv::Mat> DecodePicture(std::span<const uint8_t> bytes);

// The content of a construction file: its target picture and elements with their pictures.
Result<ViewContent> ContentFromConstruction(const layouts::Construction& construction);

// Supplies the pictures a flat package refers to by content-server id. An error draws a placeholder.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    virtual Result<cv::Mat> Picture(int32_t id) = 0;
};

// The elements of a flat content package, in the order the constructor lists the kinds. Pictures are
// asked of `pictures`; the target picture is left to the caller.
std::vector<ViewElement> ElementsFromPackage(const content::ContentConstructor::ContentPackage& package,
                                             PictureSource& pictures);
// The package from its JSON text (the decoded application metadata).
Result<content::ContentConstructor::ContentPackage> ReadFlatPackage(std::string_view json);

}  // namespace arcon::viewer
