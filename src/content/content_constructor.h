/*
 * Defines one flat record for a scene, ContentPackage, and the component whose methods fill it.
 * Each element kind has a flag followed by its data, and VisitFields passes every field with its
 * key to a visitor, which ties the C++ names to the wire form. The record is static and public, so
 * all instances share it and outside code can reach it without an instance. Values stay until
 * overwritten, so a caller wanting a fresh package has to reset the fields itself.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/math.h"
#include "platform/ui/label.h"

namespace arcon::content {

// The first-generation constructor: one process-wide package with a fixed group of fields per element
// kind, filled by the Add operations and by the assembly, which reads the tagged elements on screen.
class ContentConstructor : public engine::Component {
public:
    using IdList = std::vector<int32_t>;
    // The slideshow's id list is held, not copied: whoever passed it may append to it later.
    using SharedIdList = std::shared_ptr<IdList>;

    // The package that goes out as a cloud target's metadata. The field names are its JSON keys, in this
    // order; the spellings are part of the wire form.
    struct ContentPackage {
        // Neither the Add operations nor the assembly writes this, so it stays 0 until outside
        // code sets it.
        int32_t target_id = 0;

        // The flag marks the group as filled. While it is false, the fields after it are still
        // visited, with their defaults.
        bool singlePicture = false;
        // Set by both AddSingleImage overloads; the assembly leaves it as it is.
        int32_t singlePictureId = 0;
        engine::Vector2 singlePicturePosition;
        // Starts at 0, not 1, so a picture added only through the link overload keeps a scale of
        // 0.
        float singlePictureScale = 0;
        // In degrees. The assembly delivers values from 0 up to but not including 360, while an
        // Add call stores whatever it is given.
        float singleRotation = 0;
        // Turned on by the link overload together with imageLink; the other overload does not turn
        // it off.
        bool singleImageIsLink = false;
        std::string imageLink;

        bool slideShow = false;
        // Null until AddSlideShow supplies a list, so readers have to handle a missing list as
        // well as an empty one.
        SharedIdList slideShowIdList;
        engine::Vector2 slideShowPosition;
        float slidePictureScale = 0;
        float slideRotation = 0;
        bool slideShowIsLink = false;
        std::string slideShowLink;

        // Filled by AddYoutubeVideo, or by the assembly from the element tagged "YouTube".
        bool youtubeVideo = false;
        std::string youtubeUrl;
        engine::Vector2 youtubePosition;
        float youtubePictureScale = 0;
        float youtubeRotation = 0;

        // Filled by AddYoutubeSound, or by the assembly from the element tagged "sound".
        bool soundVideo = false;
        std::string soundUrl;
        engine::Vector2 soundPosition;
        float soundPictureScale = 0;
        float soundRotation = 0;

        bool text = false;
        std::string textString;
        engine::Vector2 textPosition;
        float textScale = 0;
        float textRotation = 0;

        bool duzaDad = false;
        engine::Vector2 duzaDadPosition;
        float duzaDadScale = 0;
        // AddDuzaDad takes no rotation, so this normally goes out as 0. It still has its place in
        // the key order.
        float duzaDadRotation = 0;

        bool gameBasket = false;
        engine::Vector2 gameBasketPosition;
        // The spelling differs from the rest of the group. Renaming the member alone is harmless,
        // but the string in VisitFields has to stay.
        float gameBaskerScale = 0;
        float gameBasketRotation = 0;

        // The group written by AddFax, from the element tagged "fax".
        bool zozavuza = false;
        engine::Vector2 zozavuzaPosition;
        float zozavuzaScale = 0;
        float zozavuzaRotation = 0;

        bool house = false;
        engine::Vector2 housePosition;
        float houseScale = 0;
        float houseRotation = 0;

        bool ticket = false;
        std::string ticketLink;
        engine::Vector2 ticketPosition;
        float ticketScale = 0;
        float ticketRotation = 0;

        // The group written by AddTheatre; the method and the tag use the usual spelling, the
        // fields do not.
        bool theathre = false;
        std::string theathreLink;
        engine::Vector2 theathrePosition;
        float theathreScale = 0;
        float theathreRotation = 0;

        // The smallest of the groups with an address: it has no scale or rotation field at all.
        bool hasUrl = false;
        std::string urlLink;
        engine::Vector2 urlPosition;

        bool insta = false;
        std::string instaLink;
        engine::Vector2 instaLinkPosition;
        float instaScale = 0;
        float instaRotation = 0;

        bool whatts = false;
        std::string whattsLink;
        engine::Vector2 whattslinkPosition;
        float whattsScale = 0;
        float whattsRotation = 0;

        bool vk = false;
        std::string vkLink;
        engine::Vector2 vkLinkPosition;
        float vkScale = 0;
        float vkRotation = 0;

        bool ok = false;
        std::string okLink;
        engine::Vector2 okLinkPosition;
        float okScale = 0;
        float okRotation = 0;

        bool tele = false;
        std::string teleLink;
        engine::Vector2 teleLinkPosition;
        float teleScale = 0;
        float teleRotation = 0;

        bool face = false;
        std::string faceLink;
        engine::Vector2 faceLinkPosition;
        float faceScale = 0;
        float faceRotation = 0;

        // Calls v(key, field) once per field, in declaration order. Fields are passed as
        // modifiable references, so one list can serve a visitor that writes the package out and
        // one that fills it in. The method is not const and cannot be called on a const package. A
        // new member is not picked up by itself: without a line here it is missing from the
        // visited form.
        template <class V>
        void VisitFields(V& v) {
            v("target_id", target_id);
            v("singlePicture", singlePicture);
            v("singlePictureId", singlePictureId);
            v("singlePicturePosition", singlePicturePosition);
            v("singlePictureScale", singlePictureScale);
            v("singleRotation", singleRotation);
            v("singleImageIsLink", singleImageIsLink);
            v("imageLink", imageLink);
            v("slideShow", slideShow);
            // Passes the shared pointer itself, so the visitor needs an overload for SharedIdList
            // that copes with null. The other fields are bool, int32_t, float, std::string or
            // Vector2.
            v("slideShowIdList", slideShowIdList);
            v("slideShowPosition", slideShowPosition);
            v("slidePictureScale", slidePictureScale);
            v("slideRotation", slideRotation);
            v("slideShowIsLink", slideShowIsLink);
            v("slideShowLink", slideShowLink);
            v("youtubeVideo", youtubeVideo);
            v("youtubeUrl", youtubeUrl);
            v("youtubePosition", youtubePosition);
            v("youtubePictureScale", youtubePictureScale);
            v("youtubeRotation", youtubeRotation);
            v("soundVideo", soundVideo);
            v("soundUrl", soundUrl);
            v("soundPosition", soundPosition);
            v("soundPictureScale", soundPictureScale);
            v("soundRotation", soundRotation);
            v("text", text);
            v("textString", textString);
            v("textPosition", textPosition);
            v("textScale", textScale);
            v("textRotation", textRotation);
            v("duzaDad", duzaDad);
            v("duzaDadPosition", duzaDadPosition);
            v("duzaDadScale", duzaDadScale);
            v("duzaDadRotation", duzaDadRotation);
            v("gameBasket", gameBasket);
            v("gameBasketPosition", gameBasketPosition);
            // Key and member share the unusual spelling; correcting the string would change the
            // wire form.
            v("gameBaskerScale", gameBaskerScale);
            v("gameBasketRotation", gameBasketRotation);
            v("zozavuza", zozavuza);
            v("zozavuzaPosition", zozavuzaPosition);
            v("zozavuzaScale", zozavuzaScale);
            v("zozavuzaRotation", zozavuzaRotation);
            v("house", house);
            v("housePosition", housePosition);
            v("houseScale", houseScale);
            v("houseRotation", houseRotation);
            v("ticket", ticket);
            v("ticketLink", ticketLink);
            v("ticketPosition", ticketPosition);
            v("ticketScale", ticketScale);
            v("ticketRotation", ticketRotation);
            v("theathre", theathre);
            v("theathreLink", theathreLink);
            v("theathrePosition", theathrePosition);
            v("theathreScale", theathreScale);
            v("theathreRotation", theathreRotation);
            v("hasUrl", hasUrl);
            v("urlLink", urlLink);
            v("urlPosition", urlPosition);
            v("insta", insta);
            v("instaLink", instaLink);
            v("instaLinkPosition", instaLinkPosition);
            v("instaScale", instaScale);
            v("instaRotation", instaRotation);
            v("whatts", whatts);
            v("whattsLink", whattsLink);
            // The small l in this key is deliberate to keep: a reader looking for
            // whattsLinkPosition would not find it.
            v("whattslinkPosition", whattslinkPosition);
            v("whattsScale", whattsScale);
            v("whattsRotation", whattsRotation);
            v("vk", vk);
            v("vkLink", vkLink);
            v("vkLinkPosition", vkLinkPosition);
            v("vkScale", vkScale);
            v("vkRotation", vkRotation);
            v("ok", ok);
            v("okLink", okLink);
            v("okLinkPosition", okLinkPosition);
            v("okScale", okScale);
            v("okRotation", okRotation);
            v("tele", tele);
            v("teleLink", teleLink);
            v("teleLinkPosition", teleLinkPosition);
            v("teleScale", teleScale);
            v("teleRotation", teleRotation);
            v("face", face);
            v("faceLink", faceLink);
            v("faceLinkPosition", faceLinkPosition);
            v("faceScale", faceScale);
            v("faceRotation", faceRotation);
        }
    };

    // Element records of this generation. Nothing creates them and the package does not hold them; they
    // are kept for layouts that describe elements with them.
    struct Content {
        // Three components here, where the package's groups store a Vector2 position and a single
        // float for scale.
        engine::Vector3 position;
        engine::Vector3 scale;
        std::string contentID;
        std::string contentWebLink;

        // Same visitor protocol as the package, with four keys.
        template <class V>
        void VisitFields(V& v) {
            v("position", position);
            v("scale", scale);
            v("contentID", contentID);
            v("contentWebLink", contentWebLink);
        }
    };
    // This type and the next five add no fields. They differ only as types, and all inherit
    // VisitFields, so a visitor sees the same four keys for each and cannot tell the kind from
    // them.
    struct ContentSinglePicture : Content {};
    struct ContentYouTubeVideo : Content {};
    struct ContentSlideShow : Content {};
    struct ContentText : Content {};
    struct ContentLink : Content {};
    struct ContentSticker : Content {};

    // The component set up last; none before any set-up and once it is destroyed.
    static inline engine::Handle<ContentConstructor> instance;
    // Lives with every value ever written to it until the process ends; nothing resets it.
    static ContentPackage contentPackage;

    // Labels set by the screen layout; no operation reads them.
    engine::Handle<ui::Label> singleImageLink;
    engine::Handle<ui::Label> slideShowImageLink;
    engine::Handle<ui::Label> TargetImageLink;
    // A label handle, not the string of the same name inside ContentPackage. The same goes for
    // okLink, teleLink and faceLink.
    engine::Handle<ui::Label> vkLink;
    engine::Handle<ui::Label> okLink;
    // Spelled without the h that the package's whattsLink has.
    engine::Handle<ui::Label> wattsLink;
    engine::Handle<ui::Label> teleLink;
    engine::Handle<ui::Label> faceLink;
    engine::Handle<ui::Label> videoLink;

    // Each Add operation sets its group's flag and copies its arguments into the group; the group's
    // other fields keep their values.
    void AddSingleImage(int32_t pictureId, engine::Vector2 position, float scale, float rotation);
    // Chosen over the first overload by its string argument in third place. It has no parameters
    // for scale and rotation.
    void AddSingleImage(int32_t pictureId, engine::Vector2 position, const std::string& urlLink);
    // Takes the pointer by value: a caller that keeps its own copy shares the list with the
    // package, while one that moves it in hands over its share.
    void AddSlideShow(SharedIdList idList, engine::Vector2 position, float scale, float rotation);
    void AddSlideShow(SharedIdList idList, engine::Vector2 position, const std::string& urlLink);
    void AddYoutubeVideo(const std::string& url, engine::Vector2 position, float scale, float rotation);
    // Writes the sound group, leaving the video group untouched despite the similar name.
    void AddYoutubeSound(const std::string& url, engine::Vector2 position, float scale, float rotation);
    // The web-link group keeps no scale or rotation; both are accepted and dropped.
    void AddUrlLink(const std::string& url, engine::Vector2 position, float scale, float rotation);
    // From here to AddTheatre the signatures are identical, so swapping two methods compiles
    // without complaint and puts the address in the wrong group.
    void AddInstaLink(const std::string& url, engine::Vector2 position, float scale, float rotation);
    void AddVkLink(const std::string& url, engine::Vector2 position, float scale, float rotation);
    void AddWhattsLink(const std::string& url, engine::Vector2 position, float scale, float rotation);
    void AddOkLink(const std::string& url, engine::Vector2 position, float scale, float rotation);
    void AddTeleLink(const std::string& url, engine::Vector2 position, float scale, float rotation);
    void AddFaceLink(const std::string& url, engine::Vector2 position, float scale, float rotation);
    void AddTicket(const std::string& url, engine::Vector2 position, float scale, float rotation);
    void AddTheatre(const std::string& url, engine::Vector2 position, float scale, float rotation);
    // The scale is stored as passed. The assembly supplies the element's z scale here, so direct
    // callers who want matching results should do the same.
    void AddGameBasket(engine::Vector2 position, float scale);
    void AddFax(engine::Vector2 position, float scale);
    void AddDuzaDad(engine::Vector2 position, float scale);
    void AddHouse(engine::Vector2 position, float scale, float rotation);
    // The argument order differs from the link methods: placement first, string last.
    void AddText(engine::Vector2 position, float scale, float rotation, const std::string& text);

    // Copies link, text, position, scale and rotation of every tagged element on screen into the package.
    // Groups whose element is missing keep what they hold; flags are only ever set.
    void AssembleLinkContentPackage();

protected:
    // Points instance at this component. Until it has run, code that goes through instance does
    // not reach this object, although the static package is usable already.
    void Setup() override;
};

}  // namespace arcon::content
