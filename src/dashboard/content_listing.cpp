/*
 * Turns the Base64 metadata of a target into HTML for the administrator. The text is decoded, read
 * as JSON into a package, and each element kind is then offered to a Listing, which keeps those
 * marked present and builds the list items. Text from the package is escaped before it is passed
 * on, because Add inserts its details argument as it is.
 */
#include "dashboard/content_listing.h"

#include <fmt/core.h>

#include "content/content_constructor.h"
#include "dashboard/html.h"
#include "platform/crypto/crypto.h"
#include "platform/json/reader.h"

namespace arcon::dashboard {

namespace {

using Package = content::ContentConstructor::ContentPackage;

// The g format drops trailing zeros: 2.0 reads 2 and 0.5 reads 0.5.
std::string Number(float v) { return fmt::format("{:g}", v); }

// Collects list items in call order; Html wraps them once the calls to Add are done.
class Listing {
public:
    // One element: its kind, where it stands and what it carries (already HTML).
    void Add(bool present, std::string_view kind, engine::Vector2 position, float scale, float rotation,
             const std::string& details) {
        // An absent kind leaves neither markup nor a count, so a package with no flag set ends in
        // the empty message of Html.
        if (!present) return;
        out_ += fmt::format("<li><strong>{}</strong>: позиция ({}; {}), масштаб {}, поворот {}°{}</li>",
                            Escape(kind), Number(position.x), Number(position.y), Number(scale),
                            Number(rotation), details.empty() ? std::string() : "; " + details);
        ++count_;
    }
    // Returns HTML, ready for the details of Add. The test is case-sensitive and looks at the
    // start of the text: a javascript: address or a bare host name lands in a code element, where
    // it cannot be clicked.
    static std::string Link(std::string_view url) {
        if (url.empty()) return "ссылка не задана";
        // Only web addresses become links; anything else is shown as text.
        if (url.starts_with("https://") || url.starts_with("http://"))
            return fmt::format("ссылка <a href=\"{}\" rel=\"noopener noreferrer\">{}</a>", Escape(url),
                               Escape(url));
        return "ссылка <code>" + Escape(url) + "</code>";
    }
    std::string Html() const {
        if (count_ == 0) return "<p class=\"muted\" id=\"content\">В пакете контента нет элементов.</p>";
        return "<ul class=\"content-list\" id=\"content\">" + out_ + "</ul>";
    }

private:
    std::string out_;
    int count_ = 0;
};

}  // namespace

Result<std::string> ContentListHtml(std::string_view metadataBase64) {
    // The two failures below carry separate messages, so the reader can tell a broken encoding
    // from decoded text that is not a package.
    Result<crypto::Bytes> json = crypto::Base64Decode(metadataBase64);
    if (!json) return Fail(ErrorCode::Invalid, "метаданные цели не в кодировке Base64");
    Result<Package> read =
        json::Read<Package>(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    if (!read)
        return Fail(ErrorCode::Invalid,
                    "метаданные цели не являются пакетом контента: " + read.error().message);
    const Package& p = *read;
    Listing l;
    // The link joins the details when its flag is set; an address stored without the flag is not
    // shown.
    l.Add(p.singlePicture, "Картинка", p.singlePicturePosition, p.singlePictureScale, p.singleRotation,
          fmt::format("картинка № {}{}", p.singlePictureId,
                      p.singleImageIsLink ? ", " + Listing::Link(p.imageLink) : std::string()));
    std::string slides = "картинки: ";
    // The list may be missing altogether, so that test comes before empty(). Identifiers 4 and 7
    // give "№ 4, № 7" after the prefix.
    if (!p.slideShowIdList || p.slideShowIdList->empty()) {
        slides = "картинок нет";
    } else {
        for (size_t i = 0; i < p.slideShowIdList->size(); ++i)
            slides += (i > 0 ? ", № " : "№ ") + std::to_string((*p.slideShowIdList)[i]);
    }
    if (p.slideShowIsLink) slides += ", " + Listing::Link(p.slideShowLink);
    l.Add(p.slideShow, "Слайд-шоу", p.slideShowPosition, p.slidePictureScale, p.slideRotation, slides);
    l.Add(p.youtubeVideo, "Видео", p.youtubePosition, p.youtubePictureScale, p.youtubeRotation,
          Listing::Link(p.youtubeUrl));
    l.Add(p.soundVideo, "Звук", p.soundPosition, p.soundPictureScale, p.soundRotation,
          Listing::Link(p.soundUrl));
    l.Add(p.text, "Текст", p.textPosition, p.textScale, p.textRotation, "«" + Escape(p.textString) + "»");
    // The empty details keep Add from writing a separator after the turn.
    l.Add(p.duzaDad, "3D-модель duzaDad", p.duzaDadPosition, p.duzaDadScale, p.duzaDadRotation, {});
    l.Add(p.gameBasket, "Игра «Корзина»", p.gameBasketPosition, p.gameBaskerScale, p.gameBasketRotation, {});
    l.Add(p.zozavuza, "3D-модель zozavuza", p.zozavuzaPosition, p.zozavuzaScale, p.zozavuzaRotation, {});
    l.Add(p.house, "Дом", p.housePosition, p.houseScale, p.houseRotation, {});
    l.Add(p.ticket, "Билеты", p.ticketPosition, p.ticketScale, p.ticketRotation, Listing::Link(p.ticketLink));
    l.Add(p.theathre, "Театр", p.theathrePosition, p.theathreScale, p.theathreRotation,
          Listing::Link(p.theathreLink));
    // Fixed values 1 and 0 fill the scale and the turn for this kind.
    l.Add(p.hasUrl, "Ссылка", p.urlPosition, 1, 0, Listing::Link(p.urlLink));
    l.Add(p.insta, "Instagram", p.instaLinkPosition, p.instaScale, p.instaRotation,
          Listing::Link(p.instaLink));
    l.Add(p.whatts, "WhatsApp", p.whattslinkPosition, p.whattsScale, p.whattsRotation,
          Listing::Link(p.whattsLink));
    l.Add(p.vk, "ВКонтакте", p.vkLinkPosition, p.vkScale, p.vkRotation, Listing::Link(p.vkLink));
    l.Add(p.ok, "Одноклассники", p.okLinkPosition, p.okScale, p.okRotation, Listing::Link(p.okLink));
    l.Add(p.tele, "Telegram", p.teleLinkPosition, p.teleScale, p.teleRotation, Listing::Link(p.teleLink));
    l.Add(p.face, "Facebook", p.faceLinkPosition, p.faceScale, p.faceRotation, Listing::Link(p.faceLink));
    // The record number comes first, even when the list is empty.
    return fmt::format("<p class=\"muted\">Запись на сервере контента: № {}</p>", p.target_id) + l.Html();
}

}  // namespace arcon::dashboard
