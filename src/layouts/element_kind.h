#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace arcon::layouts {

// The element kinds of the first-generation construction area, each with the tag by which the package
// assembly finds it on screen.
enum class ElementKind {
    Vk,
    Instagram,
    Ok,
    WhatsApp,
    Telegram,
    Facebook,
    Theatre,
    Ticket,
    YouTube,
    Sound,
    Single,
    Slideshow,
    Text,
    Basket,
    Zozavuza,
    DuzaDad,
    House,
};

// What an element keeps from its inputs.
enum class ElementInput { Link, Text, None };

struct ElementKindInfo {
    ElementKind kind;
    std::string_view name;  // as construction files spell it
    std::string_view tag;   // as the package assembly looks for it
    ElementInput input;
};

std::span<const ElementKindInfo> AllElementKinds();
const ElementKindInfo& Info(ElementKind kind);
std::optional<ElementKind> ElementKindNamed(std::string_view name);

}  // namespace arcon::layouts
