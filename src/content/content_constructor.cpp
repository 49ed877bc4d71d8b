/*
 * Collects the description of on-screen elements in the static contentPackage. The Add methods
 * write a group of fields from their arguments; AssembleLinkContentPackage finds elements by tag
 * and either calls an Add method or writes the group itself. Nothing here clears a flag, so
 * filling the package twice leaves the union of both fillings, with later values replacing earlier
 * ones field by field. Picture ids and slideshow lists come from direct Add calls and survive an
 * assembly, while the placement of a group written by both belongs to whichever ran last.
 */
#include "content/content_constructor.h"

#include <string_view>
#include <utility>

#include "elements/content_single_image.h"
#include "elements/content_slide_show.h"
#include "elements/content_url.h"
#include "elements/content_you_tube.h"
#include "platform/engine/engine.h"
#include "platform/engine/rect_transform.h"
#include "platform/engine/scene_object.h"

namespace arcon::content {

namespace {

// What the assembly reads from one element on screen.
struct Placement {
    // Taken from the element's GetMetadataPosition, not from the transform that supplies the other
    // two values.
    engine::Vector2 position;
    float scale = 0;
    float rotation = 0;
};

// The first active object with the tag that carries an element of type T. An object that carries the tag
// but not the element is passed over as if it were not tagged.
template <typename T>
T* FindElement(const engine::Engine& engine, std::string_view tag) {
    // When several objects qualify, the order in which the engine returns them decides; the rest
    // are ignored.
    for (engine::SceneObject* object : engine.FindAllWithTag(tag)) {
        if (T* element = object->GetComponent<T>()) return element;
    }
    return nullptr;
}

// Works for element types that offer transform() and GetMetadataPosition(). The x component stands
// for the whole scale, so a localScale of (2, 3, 1) reads as 2.
template <typename T>
Placement Read(T& element) {
    const engine::RectTransform& t = element.transform();
    // The world rotation's z angle lies in [0, 360): a turn of -30 degrees reads as 330.
    return {element.GetMetadataPosition(), t.localScale.x, t.eulerAngles().z};
}

}  // namespace

// Static storage, so it starts with all flags false and is shared: an Add call on one component
// changes what another one sees.
ContentConstructor::ContentPackage ContentConstructor::contentPackage;

// A second component set up later takes over the handle, but both go on writing to the same
// package.
void ContentConstructor::Setup() { instance = this; }

// Leaves singleImageIsLink and imageLink alone. A picture added with a link and then added again
// through this overload is still marked as a link.
void ContentConstructor::AddSingleImage(int32_t pictureId, engine::Vector2 position, float scale,
                                        float rotation) {
    ContentPackage& p = contentPackage;
    p.singlePicture = true;
    p.singlePictureId = pictureId;
    p.singlePicturePosition = position;
    p.singlePictureScale = scale;
    p.singleRotation = rotation;
}

// The link form takes no scale or rotation, so those two keep earlier values, or 0 when nothing
// has set them.
void ContentConstructor::AddSingleImage(int32_t pictureId, engine::Vector2 position,
                                        const std::string& urlLink) {
    ContentPackage& p = contentPackage;
    p.singlePicture = true;
    p.singlePictureId = pictureId;
    p.singlePicturePosition = position;
    p.singleImageIsLink = true;
    p.imageLink = urlLink;
}

// The list pointer is stored without a null check, so passing null replaces an earlier list with
// none.
void ContentConstructor::AddSlideShow(SharedIdList idList, engine::Vector2 position, float scale,
                                      float rotation) {
    ContentPackage& p = contentPackage;
    p.slideShow = true;
    // Moves the pointer, not the ids: the package now refers to the caller's own list, and an id
    // appended there later appears here as well.
    p.slideShowIdList = std::move(idList);
    p.slideShowPosition = position;
    p.slidePictureScale = scale;
    p.slideRotation = rotation;
}

// Marks the slideshow as a link and, like the picture's link form, does not touch scale or
// rotation.
void ContentConstructor::AddSlideShow(SharedIdList idList, engine::Vector2 position,
                                      const std::string& urlLink) {
    ContentPackage& p = contentPackage;
    p.slideShow = true;
    p.slideShowIdList = std::move(idList);
    p.slideShowPosition = position;
    p.slideShowIsLink = true;
    p.slideShowLink = urlLink;
}

// The address is stored as given, without parsing or checking. The assembly fills the same group
// directly instead of calling this method.
void ContentConstructor::AddYoutubeVideo(const std::string& url, engine::Vector2 position, float scale,
                                         float rotation) {
    ContentPackage& p = contentPackage;
    p.youtubeVideo = true;
    p.youtubeUrl = url;
    p.youtubePosition = position;
    p.youtubePictureScale = scale;
    p.youtubeRotation = rotation;
}

// Same shape as the video group but separate from it, so a package can hold a video and a sound at
// once.
void ContentConstructor::AddYoutubeSound(const std::string& url, engine::Vector2 position, float scale,
                                         float rotation) {
    ContentPackage& p = contentPackage;
    p.soundVideo = true;
    p.soundUrl = url;
    p.soundPosition = position;
    p.soundPictureScale = scale;
    p.soundRotation = rotation;
}

// The assembly has no tag that leads here, so this group changes through a direct call.
void ContentConstructor::AddUrlLink(const std::string& url, engine::Vector2 position, float /*scale*/,
                                    float /*rotation*/) {
    ContentPackage& p = contentPackage;
    p.hasUrl = true;
    p.urlLink = url;
    p.urlPosition = position;
}

// This signature is the one LinkAdd describes, which lets the assembly call the method through its
// table. The same holds for the other link methods, the ticket and the theatre; changing one
// signature breaks the table.
void ContentConstructor::AddInstaLink(const std::string& url, engine::Vector2 position, float scale,
                                      float rotation) {
    ContentPackage& p = contentPackage;
    p.insta = true;
    p.instaLink = url;
    p.instaLinkPosition = position;
    p.instaScale = scale;
    p.instaRotation = rotation;
}

void ContentConstructor::AddVkLink(const std::string& url, engine::Vector2 position, float scale,
                                   float rotation) {
    ContentPackage& p = contentPackage;
    p.vk = true;
    p.vkLink = url;
    p.vkLinkPosition = position;
    p.vkScale = scale;
    p.vkRotation = rotation;
}

// The position field is spelled whattslinkPosition, with a small l, unlike its neighbours such as
// vkLinkPosition.
void ContentConstructor::AddWhattsLink(const std::string& url, engine::Vector2 position, float scale,
                                       float rotation) {
    ContentPackage& p = contentPackage;
    p.whatts = true;
    p.whattsLink = url;
    p.whattslinkPosition = position;
    p.whattsScale = scale;
    p.whattsRotation = rotation;
}

void ContentConstructor::AddOkLink(const std::string& url, engine::Vector2 position, float scale,
                                   float rotation) {
    ContentPackage& p = contentPackage;
    p.ok = true;
    p.okLink = url;
    p.okLinkPosition = position;
    p.okScale = scale;
    p.okRotation = rotation;
}

void ContentConstructor::AddTeleLink(const std::string& url, engine::Vector2 position, float scale,
                                     float rotation) {
    ContentPackage& p = contentPackage;
    p.tele = true;
    p.teleLink = url;
    p.teleLinkPosition = position;
    p.teleScale = scale;
    p.teleRotation = rotation;
}

void ContentConstructor::AddFaceLink(const std::string& url, engine::Vector2 position, float scale,
                                     float rotation) {
    ContentPackage& p = contentPackage;
    p.face = true;
    p.faceLink = url;
    p.faceLinkPosition = position;
    p.faceScale = scale;
    p.faceRotation = rotation;
}

// Filled from a ContentUrl element like the social links, although its key names do not follow
// their pattern.
void ContentConstructor::AddTicket(const std::string& url, engine::Vector2 position, float scale,
                                   float rotation) {
    ContentPackage& p = contentPackage;
    p.ticket = true;
    p.ticketLink = url;
    p.ticketPosition = position;
    p.ticketScale = scale;
    p.ticketRotation = rotation;
}

void ContentConstructor::AddTheatre(const std::string& url, engine::Vector2 position, float scale,
                                    float rotation) {
    ContentPackage& p = contentPackage;
    p.theathre = true;
    p.theathreLink = url;
    p.theathrePosition = position;
    p.theathreScale = scale;
    p.theathreRotation = rotation;
}

// Takes no rotation; gameBasketRotation stays at 0 unless something else writes it.
void ContentConstructor::AddGameBasket(engine::Vector2 position, float scale) {
    ContentPackage& p = contentPackage;
    p.gameBasket = true;
    p.gameBasketPosition = position;
    p.gameBaskerScale = scale;
}

// The fields behind this method are spelled zozavuza, and so are their keys. zozavuzaRotation is
// not written here.
void ContentConstructor::AddFax(engine::Vector2 position, float scale) {
    ContentPackage& p = contentPackage;
    p.zozavuza = true;
    p.zozavuzaPosition = position;
    p.zozavuzaScale = scale;
}

// As with the fax, the group has a rotation field that this method leaves unchanged.
void ContentConstructor::AddDuzaDad(engine::Vector2 position, float scale) {
    ContentPackage& p = contentPackage;
    p.duzaDad = true;
    p.duzaDadPosition = position;
    p.duzaDadScale = scale;
}

// Unlike the basket, fax and duzaDad methods, this one stores a rotation as well.
void ContentConstructor::AddHouse(engine::Vector2 position, float scale, float rotation) {
    ContentPackage& p = contentPackage;
    p.house = true;
    p.housePosition = position;
    p.houseScale = scale;
    p.houseRotation = rotation;
}

// The text comes last, not first as the address does in the link methods, so this method cannot
// join the LinkAdd table.
void ContentConstructor::AddText(engine::Vector2 position, float scale, float rotation,
                                 const std::string& text) {
    ContentPackage& p = contentPackage;
    p.text = true;
    p.textString = text;
    p.textPosition = position;
    p.textScale = scale;
    p.textRotation = rotation;
}

// Works in one pass over fixed tags, each leading to its own group, so the order of the blocks
// does not affect the result. Running it again refreshes the groups whose elements are found; an
// element removed since the last run leaves its old group in place with the flag still true.
void ContentConstructor::AssembleLinkContentPackage() {
    using elements::ContentUrl;
    const engine::Engine& scene = engine();
    using LinkAdd = void (ContentConstructor::*)(const std::string&, engine::Vector2, float, float);
    // The tag "theatre" fills the keys spelled theathre.
    static constexpr std::pair<std::string_view, LinkAdd> kLinks[] = {
        {"Vk", &ContentConstructor::AddVkLink},       {"Insta", &ContentConstructor::AddInstaLink},
        {"Ok", &ContentConstructor::AddOkLink},       {"Whatt", &ContentConstructor::AddWhattsLink},
        {"Tele", &ContentConstructor::AddTeleLink},   {"Face", &ContentConstructor::AddFaceLink},
        {"theatre", &ContentConstructor::AddTheatre}, {"ticket", &ContentConstructor::AddTicket},
    };
    // A new link kind with the LinkAdd signature needs just a table row. Tags are matched as
    // spelled here: "Vk" has a capital, "ticket" has none.
    for (const auto& [tag, add] : kLinks) {
        if (ContentUrl* e = FindElement<ContentUrl>(scene, tag)) {
            // For a "Vk" element at scale 0.5 turned by 90 degrees, the call made through the
            // member pointer is AddVkLink(url, position, 0.5, 90).
            Placement at = Read(*e);
            (this->*add)(e->url, at.position, at.scale, at.rotation);
        }
    }

    ContentPackage& p = contentPackage;
    // Video and sound are both ContentYouTube elements, and the tag alone decides which group
    // receives the address.
    if (auto* e = FindElement<elements::ContentYouTube>(scene, "YouTube")) {
        Placement at = Read(*e);
        p.youtubeVideo = true;
        p.youtubeUrl = e->youtubeUrl;
        p.youtubePosition = at.position;
        p.youtubePictureScale = at.scale;
        p.youtubeRotation = at.rotation;
    }
    if (auto* e = FindElement<elements::ContentYouTube>(scene, "sound")) {
        Placement at = Read(*e);
        p.soundVideo = true;
        p.soundUrl = e->youtubeUrl;
        p.soundPosition = at.position;
        p.soundPictureScale = at.scale;
        p.soundRotation = at.rotation;
    }
    // The picture ids of these two come from the publish, which uploads the pictures.
    if (auto* e = FindElement<elements::ContentSingleImage>(scene, "single")) {
        // Besides the id, singleImageIsLink and imageLink also keep what an earlier Add call gave
        // them.
        Placement at = Read(*e);
        p.singlePicture = true;
        p.singlePicturePosition = at.position;
        p.singlePictureScale = at.scale;
        p.singleRotation = at.rotation;
    }
    // slideShowIdList is left alone, so it is null here if no AddSlideShow call came before.
    if (auto* e = FindElement<elements::ContentSlideShow>(scene, "slide")) {
        Placement at = Read(*e);
        p.slideShow = true;
        p.slideShowPosition = at.position;
        p.slidePictureScale = at.scale;
        p.slideRotation = at.rotation;
    }

    // Texts are ContentUrl elements too, but the string comes from their text member instead of
    // url.
    if (ContentUrl* e = FindElement<ContentUrl>(scene, "text")) {
        Placement at = Read(*e);
        AddText(at.position, at.scale, at.rotation, e->text);
    }
    // The basket passes the depth of its scale, not the width.
    if (ContentUrl* e = FindElement<ContentUrl>(scene, "basket")) {
        // Read is bypassed because it would return x: a localScale of (2, 2, 5) gives the basket a
        // scale of 5.
        AddGameBasket(e->GetMetadataPosition(), e->transform().localScale.z);
    }
    // Read also returns the rotation, which is dropped here because AddFax has no parameter for
    // it.
    if (ContentUrl* e = FindElement<ContentUrl>(scene, "fax")) {
        Placement at = Read(*e);
        AddFax(at.position, at.scale);
    }
    if (ContentUrl* e = FindElement<ContentUrl>(scene, "duzadad")) {
        Placement at = Read(*e);
        AddDuzaDad(at.position, at.scale);
    }
    if (ContentUrl* e = FindElement<ContentUrl>(scene, "house")) {
        Placement at = Read(*e);
        AddHouse(at.position, at.scale, at.rotation);
    }
}

}  // namespace arcon::content
