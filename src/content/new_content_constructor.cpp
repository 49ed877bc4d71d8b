/*
 * Fills and trims the process-wide content package. An Add method builds a record through
 * MakeRecord, sets what is particular to its kind and appends it to the list of that kind; a
 * Delete method hands the caller's pointer to RemoveFirst, which looks for the same object. The
 * package is static, so components of this class share it, and calls that touch it have to come
 * one at a time.
 */
#include "content/new_content_constructor.h"

#include <algorithm>

namespace arcon::content {

namespace {

// T has to be one of the structs derived from Content, since the shared fields are written by
// name. Fields not passed in, such as contentID, keep their defaults until the calling Add method
// sets them.
template <typename T>
std::shared_ptr<T> MakeRecord(engine::Vector2 position, engine::Vector3 widthHeight,
                              const std::string& urlLink, int32_t animation) {
    auto record = std::make_shared<T>();
    record->position = position;
    record->scale = widthHeight;
    record->contentWebLink = urlLink;
    record->animation = animation;
    return record;
}

// Compares pointers, not field values: a record with the same picture, position and link but a
// separate allocation does not match. With records A, B, C and B passed in, the list becomes A, C,
// so the others keep their order.
template <typename T>
void RemoveFirst(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& record) {
    // An empty pointer means there is nothing to delete, so the search is skipped.
    if (!record) return;
    auto it = std::find(list.begin(), list.end(), record);
    if (it != list.end()) list.erase(it);
}

}  // namespace

NewContentConstructor::ContentPackage NewContentConstructor::contentPackage;

// Takes the instance handle over from an earlier component. The package is left alone, so records
// added before a second set-up are still listed.
void NewContentConstructor::Setup() { instance = this; }

void NewContentConstructor::AddSingleImage(int32_t pictureId, engine::Vector2 position,
                                           engine::Vector3 widthHeight, const std::string& urlLink,
                                           int32_t animation) {
    auto record = MakeRecord<ContentSinglePicture>(position, widthHeight, urlLink, animation);
    record->contentID = pictureId;
    // The pointer is moved into the list and record is empty afterwards, so field writes have to
    // come before this line.
    contentPackage.contentSinglePictures.push_back(std::move(record));
}

void NewContentConstructor::AddSlideShow(const std::vector<int32_t>& idList, engine::Vector2 position,
                                         engine::Vector3 widthHeight, const std::string& urlLink,
                                         int32_t animation) {
    auto record = MakeRecord<ContentSlideShow>(position, widthHeight, urlLink, animation);
    // A slide show names several pictures, so contentID stays 0 and the identifiers travel in
    // contentIds.
    record->contentIds = idList;
    contentPackage.contentSlideShows.push_back(std::move(record));
}

void NewContentConstructor::AddYoutubeVideo(const std::string& youtubeUrl, engine::Vector2 position,
                                            engine::Vector3 widthHeight, const std::string& urlLink,
                                            int32_t animation) {
    auto record = MakeRecord<ContentYouTubeVideo>(position, widthHeight, urlLink, animation);
    // The video is given by its address here, so contentID stays 0; urlLink is a separate value,
    // stored in contentWebLink.
    record->youTubeUrl = youtubeUrl;
    contentPackage.contentYouTubeVideos.push_back(std::move(record));
}

void NewContentConstructor::AddYoutubeVideo(int32_t videoId, engine::Vector2 position,
                                            engine::Vector3 widthHeight, const std::string& urlLink,
                                            int32_t animation) {
    auto record = MakeRecord<ContentVideo>(position, widthHeight, urlLink, animation);
    record->contentID = videoId;
    contentPackage.contentVideos.push_back(std::move(record));
}

void NewContentConstructor::AddText(const std::string& text, engine::Vector2 position,
                                    engine::Vector3 widthHeight, TextAlignmentCode textAlignment,
                                    int32_t fontId, const std::string& urlLink, int32_t animation) {
    auto record = MakeRecord<ContentText>(position, widthHeight, urlLink, animation);
    record->text = text;
    record->fontId = fontId;
    record->textAlingment = textAlignment;
    contentPackage.contentTexts.push_back(std::move(record));
}

void NewContentConstructor::AddSticker(int32_t stickerId, engine::Vector2 position,
                                       engine::Vector3 widthHeight, const std::string& urlLink,
                                       int32_t animation) {
    auto record = MakeRecord<ContentSticker>(position, widthHeight, urlLink, animation);
    record->contentID = stickerId;
    contentPackage.contentStickers.push_back(std::move(record));
}

void NewContentConstructor::DeleteSingleImage(const std::shared_ptr<ContentSinglePicture>& contentToDelete) {
    RemoveFirst(contentPackage.contentSinglePictures, contentToDelete);
}

void NewContentConstructor::DeleteSlideShow(const std::shared_ptr<ContentSlideShow>& contentToDelete) {
    RemoveFirst(contentPackage.contentSlideShows, contentToDelete);
}

void NewContentConstructor::DeleteVideo(const std::shared_ptr<ContentVideo>& contentToDelete) {
    RemoveFirst(contentPackage.contentVideos, contentToDelete);
}

void NewContentConstructor::DeleteYoutubeVideo(const std::shared_ptr<ContentYouTubeVideo>& contentToDelete) {
    RemoveFirst(contentPackage.contentYouTubeVideos, contentToDelete);
}

void NewContentConstructor::DeleteText(const std::shared_ptr<ContentText>& contentToDelete) {
    RemoveFirst(contentPackage.contentTexts, contentToDelete);
}

void NewContentConstructor::DeleteSticker(const std::shared_ptr<ContentSticker>& contentToDelete) {
    RemoveFirst(contentPackage.contentStickers, contentToDelete);
}

}  // namespace arcon::content
