#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/text_alignment_code.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"

namespace arcon::content {

// The second-generation constructor: one process-wide package that lists every placed element by kind.
// Add operations append a new record; Delete operations remove a given record, found by identity.
class NewContentConstructor : public engine::Component {
public:
    // The fields every element kind starts with, in this order.
    struct Content {
        engine::Vector2 position;
        // Width in x, height in y, z as the caller gives it.
        engine::Vector3 scale;
        int32_t contentID = 0;
        std::string contentWebLink;
        int32_t animation = 0;

        template <class V>
        void VisitFields(V& v) {
            v("position", position);
            v("scale", scale);
            v("contentID", contentID);
            v("contentWebLink", contentWebLink);
            v("animation", animation);
        }
    };

    struct ContentSinglePicture : Content {};

    struct ContentYouTubeVideo : Content {
        std::string youTubeUrl;

        template <class V>
        void VisitFields(V& v) {
            Content::VisitFields(v);
            v("youTubeUrl", youTubeUrl);
        }
    };

    // A video file, given by its identifier in contentID.
    struct ContentVideo : Content {};

    struct ContentSlideShow : Content {
        // Picture identifiers in showing order; the record's own copy.
        std::vector<int32_t> contentIds;

        template <class V>
        void VisitFields(V& v) {
            Content::VisitFields(v);
            v("contentIds", contentIds);
        }
    };

    struct ContentText : Content {
        std::string text;
        float textSize = 0;
        int32_t fontId = 0;
        TextAlignmentCode textAlingment{};

        template <class V>
        void VisitFields(V& v) {
            Content::VisitFields(v);
            v("text", text);
            v("textSize", textSize);
            v("fontId", fontId);
            v("textAlingment", textAlingment);
        }
    };

    struct ContentSticker : Content {
        int32_t stickerId = 0;

        template <class V>
        void VisitFields(V& v) {
            Content::VisitFields(v);
            v("stickerId", stickerId);
        }
    };

    // No list of the package holds links yet.
    struct ContentLink : Content {
        int32_t socialNetworkId = 0;

        template <class V>
        void VisitFields(V& v) {
            Content::VisitFields(v);
            v("socialNetworkId", socialNetworkId);
        }
    };

    // Records are held by shared pointer so that each keeps its identity: a caller deletes the very
    // record it took from a list, and one it still holds after the deletion stays valid.
    template <typename T>
    using RecordList = std::vector<std::shared_ptr<T>>;

    struct ContentPackage {
        int32_t target_id = 0;
        RecordList<ContentSinglePicture> contentSinglePictures;
        RecordList<ContentYouTubeVideo> contentYouTubeVideos;
        RecordList<ContentVideo> contentVideos;
        RecordList<ContentSlideShow> contentSlideShows;
        RecordList<ContentText> contentTexts;
        RecordList<ContentSticker> contentStickers;

        template <class V>
        void VisitFields(V& v) {
            v("target_id", target_id);
            v("contentSinglePictures", contentSinglePictures);
            v("contentYouTubeVideos", contentYouTubeVideos);
            v("contentVideos", contentVideos);
            v("contentSlideShows", contentSlideShows);
            v("contentTexts", contentTexts);
            v("contentStickers", contentStickers);
        }
    };

    // The component set up last; none before any set-up and once it is destroyed.
    static inline engine::Handle<NewContentConstructor> instance;
    // Lives until the process ends; nothing replaces or clears it.
    static ContentPackage contentPackage;

    // True while the staged status display plays; picking a new target picture clears it.
    bool deceptionDone = false;

    // Element templates set by the screen layout; no operation here uses them.
    engine::Handle<engine::SceneObject> singleImagePrefab;
    engine::Handle<engine::SceneObject> slideShowPrefab;
    engine::Handle<engine::SceneObject> youtubeVideoPrefab;
    engine::Handle<engine::SceneObject> videoPrefab;
    engine::Handle<engine::SceneObject> textPrefab;
    engine::Handle<engine::SceneObject> socialLinkPrefab;
    engine::Handle<engine::SceneObject> stickerPrefab;

    void AddSingleImage(int32_t pictureId, engine::Vector2 position, engine::Vector3 widthHeight,
                        const std::string& urlLink, int32_t animation);
    // Copies the identifiers: later changes to idList do not reach the package.
    void AddSlideShow(const std::vector<int32_t>& idList, engine::Vector2 position,
                      engine::Vector3 widthHeight, const std::string& urlLink, int32_t animation);
    void AddYoutubeVideo(const std::string& youtubeUrl, engine::Vector2 position, engine::Vector3 widthHeight,
                         const std::string& urlLink, int32_t animation);
    // A video file by identifier: appends to contentVideos, not to contentYouTubeVideos.
    void AddYoutubeVideo(int32_t videoId, engine::Vector2 position, engine::Vector3 widthHeight,
                         const std::string& urlLink, int32_t animation);
    void AddText(const std::string& text, engine::Vector2 position, engine::Vector3 widthHeight,
                 TextAlignmentCode textAlignment, int32_t fontId, const std::string& urlLink,
                 int32_t animation);
    // The identifier goes to contentID; the record's own stickerId stays 0.
    void AddSticker(int32_t stickerId, engine::Vector2 position, engine::Vector3 widthHeight,
                    const std::string& urlLink, int32_t animation);

    // Each removes the first occurrence of that very record from its list; a record that is not there
    // (or none) changes nothing.
    void DeleteSingleImage(const std::shared_ptr<ContentSinglePicture>& contentToDelete);
    void DeleteSlideShow(const std::shared_ptr<ContentSlideShow>& contentToDelete);
    void DeleteVideo(const std::shared_ptr<ContentVideo>& contentToDelete);
    void DeleteYoutubeVideo(const std::shared_ptr<ContentYouTubeVideo>& contentToDelete);
    void DeleteText(const std::shared_ptr<ContentText>& contentToDelete);
    void DeleteSticker(const std::shared_ptr<ContentSticker>& contentToDelete);

protected:
    void Setup() override;
};

}  // namespace arcon::content
