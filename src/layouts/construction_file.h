#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "layouts/element_kind.h"
#include "platform/engine/math.h"

namespace arcon::layouts {

// One element of a construction, as placed on the construction area.
struct ConstructionElement {
    ElementKind kind = ElementKind::Vk;
    // The link typed into a link element's input (link buttons, YouTube, sound, the single picture).
    std::string link;
    // The text typed into the text element's input.
    std::string text;
    // Anchored position inside the construction area, in screen pixels from its centre.
    engine::Vector2 position;
    float scale = 1;
    // Degrees about the screen normal, counter-clockwise.
    float rotation = 0;
};

// The video-file element, which the content package does not carry: where it is placed and the clip it
// plays. The clip need not exist when the file is read (the viewer draws a placeholder then).
struct ConstructionVideo {
    // Absolute once read; empty when no clip was picked.
    std::filesystem::path file;
    engine::Vector2 position;
    float scale = 1;
    float rotation = 0;
};

// A saved construction: the target picture and its name, the elements, the single content picture and
// the slideshow pictures. Picture paths are absolute once read (relative paths are resolved against the
// file's folder).
struct Construction {
    std::filesystem::path targetPicture;
    // Empty: the name the picker gives the picture (the file's stem).
    std::string targetName;
    std::vector<ConstructionElement> elements;
    std::optional<std::filesystem::path> singlePicture;
    std::vector<std::filesystem::path> slides;
    // Files written before the video element was kept have none.
    std::optional<ConstructionVideo> video;
};

inline constexpr size_t kMaxTargetNameCharacters = 64;
inline constexpr size_t kMaxSlides = 20;

// The language of the reasons in a bad file's error: the command line speaks English, the window Russian.
enum class ReasonLanguage { English, Russian };

// Reads a construction file. A bad file is an error whose message names the field ("elements[2].scale:
// ..."); picture files must exist. A JSON syntax error names its line and column.
Result<Construction> LoadConstruction(const std::filesystem::path& file,
                                      ReasonLanguage language = ReasonLanguage::English);
// The same from the text, with relative paths resolved against `folder`.
Result<Construction> ParseConstruction(std::string_view text, const std::filesystem::path& folder,
                                       ReasonLanguage language = ReasonLanguage::English);

}  // namespace arcon::layouts
