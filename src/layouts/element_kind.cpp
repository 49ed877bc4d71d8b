/*
 * Holds one constant table that gives each element kind its name, tag and input, and answers
 * lookups by kind, by name or over the whole table. The rows live as long as the program, so the
 * returned span and references stay valid.
 */
#include "layouts/element_kind.h"

#include <array>

namespace arcon::layouts {

namespace {

// The rows must stay in the order of the enumerators, because Info uses the enumerator's value as
// the row index: Text has value 12 and is row 12.
constexpr std::array<ElementKindInfo, 17> kKinds{{
    {ElementKind::Vk, "vk", "Vk", ElementInput::Link},
    {ElementKind::Instagram, "instagram", "Insta", ElementInput::Link},
    {ElementKind::Ok, "ok", "Ok", ElementInput::Link},
    {ElementKind::WhatsApp, "whatsapp", "Whatt", ElementInput::Link},
    {ElementKind::Telegram, "telegram", "Tele", ElementInput::Link},
    {ElementKind::Facebook, "facebook", "Face", ElementInput::Link},
    {ElementKind::Theatre, "theatre", "theatre", ElementInput::Link},
    {ElementKind::Ticket, "ticket", "ticket", ElementInput::Link},
    {ElementKind::YouTube, "youtube", "YouTube", ElementInput::Link},
    {ElementKind::Sound, "sound", "sound", ElementInput::Link},
    {ElementKind::Single, "single", "single", ElementInput::None},
    {ElementKind::Slideshow, "slideshow", "slide", ElementInput::None},
    {ElementKind::Text, "text", "text", ElementInput::Text},
    {ElementKind::Basket, "basket", "basket", ElementInput::None},
    {ElementKind::Zozavuza, "zozavuza", "fax", ElementInput::None},
    {ElementKind::DuzaDad, "duzadad", "duzadad", ElementInput::None},
    {ElementKind::House, "house", "house", ElementInput::None},
}};

}  // namespace

std::span<const ElementKindInfo> AllElementKinds() { return kKinds; }

// The kind must be one of the enumerators, since its value goes straight into the index.
const ElementKindInfo& Info(ElementKind kind) { return kKinds[static_cast<size_t>(kind)]; }

// Matches the whole name, case included: "vk" gives Vk, while "VK" or an empty name gives nullopt.
std::optional<ElementKind> ElementKindNamed(std::string_view name) {
    for (const ElementKindInfo& info : kKinds)
        if (info.name == name) return info.kind;
    return std::nullopt;
}

}  // namespace arcon::layouts
