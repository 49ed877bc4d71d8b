#include "layouts/construction_file.h"

#include <cmath>
#include <system_error>
#include <utility>

#include "layouts/constructor_screen.h"
#include "platform/fs/file_system.h"
#include "platform/json/value.h"

namespace arcon::layouts {

namespace {

using json::Value;

std::unexpected<Error> FieldError(std::string_view field, std::string_view message) {
    return Fail(ErrorCode::Invalid, std::string(field) + ": " + std::string(message));
}

// A number in its shortest form, as the JSON writer prints it.
std::string Number(double d) {
    json::Writer w;
    w.Double(d);
    return w.Take();
}
std::string Number(float f) {
    json::Writer w;
    w.Float(f);
    return w.Take();
}

size_t CodePoints(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Refuses keys the object does not know, so that a misspelt key is not silently ignored.
Result<void> OnlyKeys(const Value& object, std::string_view field,
                      std::initializer_list<std::string_view> keys) {
    for (const auto& [key, value] : object.AsObject()) {
        bool known = false;
        for (std::string_view k : keys) known = known || k == key;
        if (!known) {
            std::string list;
            for (std::string_view k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
            return FieldError(field.empty() ? key : std::string(field) + "." + key,
                              "unknown key (known: " + list + ")");
        }
    }
    return {};
}

Result<std::string> ReadString(const Value& object, std::string_view key, std::string_view field,
                               bool required) {
    const Value* v = object.Find(key);
    if (v == nullptr || v->IsNull()) {
        if (required) return FieldError(field, "missing");
        return std::string();
    }
    if (!v->IsString()) return FieldError(field, "must be a string");
    return v->AsString();
}

Result<float> ReadNumber(const Value& object, std::string_view key, std::string_view field, float fallback,
                         float min, float max) {
    const Value* v = object.Find(key);
    if (v == nullptr) return fallback;
    if (!v->IsNumber()) return FieldError(field, "must be a number");
    const double d = v->AsDouble();
    if (!std::isfinite(d) || d < min || d > max)
        return FieldError(field, Number(d) + " is outside " + Number(min) + ".." + Number(max));
    return static_cast<float>(d);
}

Result<std::filesystem::path> ReadPicture(const Value& v, std::string_view field,
                                          const std::filesystem::path& folder) {
    if (!v.IsString()) return FieldError(field, "must be a path (a string)");
    if (v.AsString().empty()) return FieldError(field, "is empty");
    std::filesystem::path path = v.AsString();
    if (path.is_relative()) path = folder / path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return FieldError(field, "no picture file at '" + path.string() + "'");
    return path.lexically_normal();
}

// The position (required), scale and rotation of a placed element or of the video.
Result<void> ReadPlacement(const Value& v, const std::string& field, engine::Vector2& at, float& scaleOut,
                           float& rotationOut) {
    const Value* position = v.Find("position");
    if (position == nullptr) return FieldError(field + ".position", "missing");
    if (!position->IsObject()) return FieldError(field + ".position", "must be an object with x and y");
    if (auto r = OnlyKeys(*position, field + ".position", {"x", "y"}); !r) return r;
    // Inside the construction area, which is 1000 pixels on a side.
    auto x = ReadNumber(*position, "x", field + ".position.x", NAN, -500, 500);
    if (!x) return std::unexpected(x.error());
    auto y = ReadNumber(*position, "y", field + ".position.y", NAN, -500, 500);
    if (!y) return std::unexpected(y.error());
    if (position->Find("x") == nullptr) return FieldError(field + ".position.x", "missing");
    if (position->Find("y") == nullptr) return FieldError(field + ".position.y", "missing");
    at = {*x, *y};

    auto scale = ReadNumber(v, "scale", field + ".scale", 1, ConstructorScreen::kMinScale,
                            ConstructorScreen::kMaxScale);
    if (!scale) return std::unexpected(scale.error());
    scaleOut = *scale;
    auto rotation = ReadNumber(v, "rotation", field + ".rotation", 0, ConstructorScreen::kMinRotation,
                               ConstructorScreen::kMaxRotation);
    if (!rotation) return std::unexpected(rotation.error());
    rotationOut = *rotation;
    return {};
}

Result<ConstructionVideo> ReadVideo(const Value& v, const std::filesystem::path& folder) {
    const std::string field = "video";
    if (!v.IsObject()) return FieldError(field, "must be an object with file and position");
    if (auto r = OnlyKeys(v, field, {"file", "position", "scale", "rotation"}); !r)
        return std::unexpected(r.error());
    ConstructionVideo video;
    auto file = ReadString(v, "file", field + ".file", false);
    if (!file) return std::unexpected(file.error());
    if (!file->empty()) {
        std::filesystem::path path = *file;
        if (path.is_relative()) path = folder / path;
        video.file = path.lexically_normal();
    }
    if (auto r = ReadPlacement(v, field, video.position, video.scale, video.rotation); !r)
        return std::unexpected(r.error());
    return video;
}

Result<ConstructionElement> ReadElement(const Value& v, const std::string& field) {
    if (!v.IsObject()) return FieldError(field, "must be an object");
    if (auto r = OnlyKeys(v, field, {"kind", "link", "text", "position", "scale", "rotation"}); !r)
        return std::unexpected(r.error());
    ConstructionElement e;
    auto kindName = ReadString(v, "kind", field + ".kind", true);
    if (!kindName) return std::unexpected(kindName.error());
    auto kind = ElementKindNamed(*kindName);
    if (!kind) {
        std::string names;
        for (const ElementKindInfo& info : AllElementKinds())
            names += (names.empty() ? "" : ", ") + std::string(info.name);
        return FieldError(field + ".kind", "unknown kind '" + *kindName + "' (known: " + names + ")");
    }
    e.kind = *kind;
    const ElementInput input = Info(e.kind).input;

    if (v.Find("link") != nullptr && input != ElementInput::Link && e.kind != ElementKind::Single)
        return FieldError(field + ".link", "a '" + *kindName + "' element has no link");
    if (v.Find("text") != nullptr && input != ElementInput::Text)
        return FieldError(field + ".text", "a '" + *kindName + "' element has no text");
    auto link = ReadString(v, "link", field + ".link", false);
    if (!link) return std::unexpected(link.error());
    e.link = std::move(*link);
    auto text = ReadString(v, "text", field + ".text", false);
    if (!text) return std::unexpected(text.error());
    e.text = std::move(*text);

    if (auto r = ReadPlacement(v, field, e.position, e.scale, e.rotation); !r)
        return std::unexpected(r.error());
    return e;
}

}  // namespace

Result<Construction> ParseConstruction(std::string_view text, const std::filesystem::path& folder) {
    auto parsed = json::Parse(text);
    if (!parsed) return Fail(ErrorCode::Invalid, "not a JSON text: " + parsed.error().message);
    const Value& root = *parsed;
    if (!root.IsObject()) return Fail(ErrorCode::Invalid, "the construction must be a JSON object");
    if (auto r = OnlyKeys(root, "", {"target", "elements", "singlePicture", "slides", "video"}); !r)
        return std::unexpected(r.error());

    Construction c;
    const Value* target = root.Find("target");
    if (target == nullptr) return FieldError("target", "missing");
    if (!target->IsObject()) return FieldError("target", "must be an object with picture and name");
    if (auto r = OnlyKeys(*target, "target", {"picture", "name"}); !r) return std::unexpected(r.error());
    const Value* picture = target->Find("picture");
    if (picture == nullptr) return FieldError("target.picture", "missing");
    auto targetPicture = ReadPicture(*picture, "target.picture", folder);
    if (!targetPicture) return std::unexpected(targetPicture.error());
    c.targetPicture = std::move(*targetPicture);
    auto name = ReadString(*target, "name", "target.name", false);
    if (!name) return std::unexpected(name.error());
    if (target->Find("name") != nullptr && name->empty()) return FieldError("target.name", "is empty");
    if (CodePoints(*name) > kMaxTargetNameCharacters)
        return FieldError("target.name",
                          "longer than " + std::to_string(kMaxTargetNameCharacters) + " characters");
    c.targetName = std::move(*name);

    if (const Value* elements = root.Find("elements")) {
        if (!elements->IsArray()) return FieldError("elements", "must be an array");
        const auto& list = elements->AsArray();
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string field = "elements[" + std::to_string(i) + "]";
            auto e = ReadElement(list[i], field);
            if (!e) return std::unexpected(e.error());
            for (const ConstructionElement& earlier : c.elements) {
                if (earlier.kind == e->kind)
                    return FieldError(field + ".kind", "a second '" + std::string(Info(e->kind).name) +
                                                           "' element (the package holds one of each kind)");
            }
            c.elements.push_back(std::move(*e));
        }
    }
    auto has = [&c](ElementKind kind) {
        for (const ConstructionElement& e : c.elements)
            if (e.kind == kind) return true;
        return false;
    };

    if (const Value* single = root.Find("singlePicture"); single != nullptr && !single->IsNull()) {
        auto path = ReadPicture(*single, "singlePicture", folder);
        if (!path) return std::unexpected(path.error());
        c.singlePicture = std::move(*path);
    }
    if (c.singlePicture && !has(ElementKind::Single))
        return FieldError("singlePicture", "no element of kind 'single' shows it");
    if (!c.singlePicture && has(ElementKind::Single))
        return FieldError("singlePicture", "missing: the 'single' element needs a picture");

    if (const Value* slides = root.Find("slides")) {
        if (!slides->IsArray()) return FieldError("slides", "must be an array of paths");
        const auto& list = slides->AsArray();
        if (list.size() > kMaxSlides)
            return FieldError("slides", "more than " + std::to_string(kMaxSlides) + " pictures");
        for (size_t i = 0; i < list.size(); ++i) {
            auto path = ReadPicture(list[i], "slides[" + std::to_string(i) + "]", folder);
            if (!path) return std::unexpected(path.error());
            c.slides.push_back(std::move(*path));
        }
    }
    if (!c.slides.empty() && !has(ElementKind::Slideshow))
        return FieldError("slides", "no element of kind 'slideshow' shows them");
    if (c.slides.empty() && has(ElementKind::Slideshow))
        return FieldError("slides", "missing: the 'slideshow' element needs at least one picture");
    if (const Value* video = root.Find("video"); video != nullptr && !video->IsNull()) {
        auto read = ReadVideo(*video, folder);
        if (!read) return std::unexpected(read.error());
        c.video = std::move(*read);
    }
    return c;
}

Result<Construction> LoadConstruction(const std::filesystem::path& file) {
    auto text = fs::ReadText(file);
    if (!text) {
        if (text.error().code == ErrorCode::NotFound)
            return Fail(ErrorCode::NotFound, "no construction file at '" + file.string() + "'");
        return Fail(text.error().code, "cannot read '" + file.string() + "': " + text.error().message);
    }
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    return ParseConstruction(*text, folder);
}

}  // namespace arcon::layouts
