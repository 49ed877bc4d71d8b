/*
 * Turns the JSON text of a construction into a Construction, or into a single error that names the
 * offending field in English or Russian. LoadConstruction reads the file and hands its folder to
 * ParseConstruction, which runs a Reader over the text. The Reader goes through the target, the
 * elements, the single picture, the slides and the video in that order, and stops at the first
 * problem without returning a partial result. The elements have to come before the pictures,
 * because the single picture and the slides are checked against the kinds found there.
 */
#include "layouts/construction_file.h"

#include <cmath>
#include <system_error>
#include <utility>

#include "layouts/constructor_screen.h"
#include "platform/fs/file_system.h"
#include "platform/json/value.h"
#include "vws/json_syntax_position.h"

namespace arcon::layouts {

namespace {

using json::Value;

// A number in its shortest form, as the JSON writer prints it.
std::string Number(double d) {
    json::Writer w;
    w.Double(d);
    return w.Take();
}
// Limits are floats and need their own overload: 0.1f widened to double would print as
// 0.10000000149011612.
std::string Number(float f) {
    json::Writer w;
    w.Float(f);
    return w.Take();
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. This way a
// Cyrillic name gets the same limit as a Latin one: "Имя" is 6 bytes but counts as 3. Malformed
// UTF-8 is not detected.
size_t CodePoints(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Gives field problems one code and one shape, such as "target.picture: missing". The message must
// already be in the reader's language.
std::unexpected<Error> FieldError(std::string_view field, std::string_view message) {
    return Fail(ErrorCode::Invalid, std::string(field) + ": " + std::string(message));
}

// Reads the parts of a construction, saying what is wrong in the language asked for.
class Reader {
public:
    // The folder is the base for relative picture and video paths.
    Reader(ReasonLanguage language, std::filesystem::path folder)
        : russian_(language == ReasonLanguage::Russian), folder_(std::move(folder)) {}

    // The reason in the reader's language.
    std::string Say(std::string_view english, std::string_view russian) const {
        return std::string(russian_ ? russian : english);
    }

    std::unexpected<Error> Missing(std::string_view field) const {
        return FieldError(field, Say("missing", "отсутствует"));
    }

    // Refuses keys the object does not know, so that a misspelt key is not silently ignored.
    Result<void> OnlyKeys(const Value& object, std::string_view field,
                          std::initializer_list<std::string_view> keys) const {
        // The caller must already have checked that the value is an object.
        for (const auto& [key, value] : object.AsObject()) {
            bool known = false;
            for (std::string_view k : keys) known = known || k == key;
            if (!known) {
                std::string list;
                for (std::string_view k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
                // The root passes an empty field, so its unknown key stands alone, as in "slidez";
                // deeper keys get their path, as in "target.nam".
                return FieldError(field.empty() ? key : std::string(field) + "." + key,
                                  Say("unknown key (known: ", "неизвестный ключ (допустимы: ") + list + ")");
            }
        }
        return {};
    }

    // Absent and null are treated alike: an error when required, otherwise an empty string. A
    // present but empty string passes even when required. A caller that must tell absent from
    // empty has to look the key up itself, as Read does for the target's name.
    Result<std::string> ReadString(const Value& object, std::string_view key, std::string_view field,
                                   bool required) const {
        const Value* v = object.Find(key);
        if (v == nullptr || v->IsNull()) {
            if (required) return Missing(field);
            return std::string();
        }
        if (!v->IsString()) return FieldError(field, Say("must be a string", "должно быть строкой"));
        return v->AsString();
    }

    // Only an absent key gives the fallback; null is refused as not a number, unlike in
    // ReadString. The fallback is not held to the range, which lets ReadPlacement pass NAN.
    Result<float> ReadNumber(const Value& object, std::string_view key, std::string_view field,
                             float fallback, float min, float max) const {
        const Value* v = object.Find(key);
        if (v == nullptr) return fallback;
        if (!v->IsNumber()) return FieldError(field, Say("must be a number", "должно быть числом"));
        const double d = v->AsDouble();
        // Both bounds are allowed. The double is tested before it is narrowed, so 500.000001 is
        // refused against a limit of 500 although it would round to 500 as a float, and 1e300
        // never reaches the cast.
        if (!std::isfinite(d) || d < min || d > max)
            return FieldError(
                field, Number(d) + Say(" is outside ", " вне диапазона ") + Number(min) + ".." + Number(max));
        return static_cast<float>(d);
    }

    Result<std::filesystem::path> ReadPicture(const Value& v, std::string_view field) const {
        if (!v.IsString())
            return FieldError(field, Say("must be a path (a string)", "должно быть путём к файлу (строкой)"));
        if (v.AsString().empty()) return FieldError(field, Say("is empty", "пусто"));
        std::filesystem::path path = v.AsString();
        if (path.is_relative()) path = folder_ / path;
        std::error_code ec;
        // With the error code argument this returns false instead of throwing, so a folder that
        // cannot be searched gives the same reason as an absent file. Directories are refused too.
        // The file's content is not looked at, so a file that is no picture passes.
        if (!std::filesystem::is_regular_file(path, ec))
            return FieldError(field,
                              Say("no picture file at '", "нет файла картинки '") + path.string() + "'");
        // Normalising works on the text alone: "maps/../a.png" becomes "a.png" without a look at
        // the disk.
        return path.lexically_normal();
    }

    // The position (required), scale and rotation of a placed element or of the video.
    Result<void> ReadPlacement(const Value& v, const std::string& field, engine::Vector2& at, float& scaleOut,
                               float& rotationOut) const {
        // The outputs are written as each part passes, so after a failure some may already be set.
        // Both callers then drop the whole item.
        const Value* position = v.Find("position");
        if (position == nullptr) return Missing(field + ".position");
        if (!position->IsObject())
            return FieldError(field + ".position",
                              Say("must be an object with x and y", "должно быть объектом с x и y"));
        if (auto r = OnlyKeys(*position, field + ".position", {"x", "y"}); !r) return r;
        // Inside the construction area, which is 1000 pixels on a side.
        auto x = ReadNumber(*position, "x", field + ".position.x", NAN, -500, 500);
        if (!x) return std::unexpected(x.error());
        auto y = ReadNumber(*position, "y", field + ".position.y", NAN, -500, 500);
        if (!y) return std::unexpected(y.error());
        // An absent coordinate has come back as NAN, so this has to be caught before the position
        // is stored. Type and range errors are reported first: with x absent and y a string, the
        // reason is about y.
        if (position->Find("x") == nullptr) return Missing(field + ".position.x");
        if (position->Find("y") == nullptr) return Missing(field + ".position.y");
        at = {*x, *y};

        // Without the key an element keeps its natural size, and further down its rotation is 0.
        // The limits are the constructor screen's own constants, so a file is held to the same
        // range.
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

    Result<ConstructionVideo> ReadVideo(const Value& v) const {
        const std::string field = "video";
        if (!v.IsObject())
            return FieldError(field, Say("must be an object with file and position",
                                         "должно быть объектом с file и position"));
        if (auto r = OnlyKeys(v, field, {"file", "position", "scale", "rotation"}); !r)
            return std::unexpected(r.error());
        ConstructionVideo video;
        // Unlike a picture, the video file is optional and is not checked on the disk. An absent,
        // null or empty value leaves video.file as it was constructed, and a path that leads
        // nowhere is kept.
        auto file = ReadString(v, "file", field + ".file", false);
        if (!file) return std::unexpected(file.error());
        if (!file->empty()) {
            std::filesystem::path path = *file;
            if (path.is_relative()) path = folder_ / path;
            video.file = path.lexically_normal();
        }
        if (auto r = ReadPlacement(v, field, video.position, video.scale, video.rotation); !r)
            return std::unexpected(r.error());
        return video;
    }

    Result<ConstructionElement> ReadElement(const Value& v, const std::string& field) const {
        if (!v.IsObject()) return FieldError(field, Say("must be an object", "должно быть объектом"));
        if (auto r = OnlyKeys(v, field, {"kind", "link", "text", "position", "scale", "rotation"}); !r)
            return std::unexpected(r.error());
        ConstructionElement e;
        // The kind is read first because it decides whether a link or a text is allowed.
        auto kindName = ReadString(v, "kind", field + ".kind", true);
        if (!kindName) return std::unexpected(kindName.error());
        auto kind = ElementKindNamed(*kindName);
        if (!kind) {
            std::string names;
            for (const ElementKindInfo& info : AllElementKinds())
                names += (names.empty() ? "" : ", ") + std::string(info.name);
            return FieldError(field + ".kind", Say("unknown kind '", "неизвестный вид элемента '") +
                                                   *kindName + Say("' (known: ", "' (допустимы: ") + names +
                                                   ")");
        }
        e.kind = *kind;
        const ElementInput input = Info(e.kind).input;

        // The key's presence counts, not its value, so even an empty or null link is refused for a
        // kind that takes none. A single picture may have a link whatever input its kind info
        // names.
        if (v.Find("link") != nullptr && input != ElementInput::Link && e.kind != ElementKind::Single)
            return FieldError(field + ".link", Say("a '", "у элемента '") + *kindName +
                                                   Say("' element has no link", "' нет ссылки"));
        if (v.Find("text") != nullptr && input != ElementInput::Text)
            return FieldError(field + ".text", Say("a '", "у элемента '") + *kindName +
                                                   Say("' element has no text", "' нет текста"));
        // For a kind that takes no link or no text the key is known to be absent by now, so these
        // reads give empty strings.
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

    Result<Construction> Read(std::string_view text) const;

private:
    bool russian_;
    std::filesystem::path folder_;
};

// Where a text that is not JSON breaks, as "line L, column C" or "строка L, столбец C".
std::string SyntaxPlace(std::string_view text, bool russian) {
    const std::optional<size_t> offset = vws::JsonSyntaxErrorOffset(text);
    // Without an offset the place is left out and the message still reads as a whole sentence.
    if (!offset) return {};
    std::string place = vws::LineAndColumn(text, *offset);
    if (!russian) return " at " + place;
    // "line 4, column 3" in the window's words.
    const size_t comma = place.find(", column ");
    // The translation relies on the exact English form from LineAndColumn. If that form changes,
    // the place is dropped rather than shown half in English.
    if (!place.starts_with("line ") || comma == std::string::npos) return {};
    return " в строке " + place.substr(5, comma - 5) + ", столбце " + place.substr(comma + 9);
}

Result<Construction> Reader::Read(std::string_view text) const {
    auto parsed = json::Parse(text);
    // The parser's own message is not passed on in either language; only the place of the break
    // is.
    if (!parsed) {
        if (russian_)
            return Fail(ErrorCode::Invalid, "ошибка синтаксиса JSON" + SyntaxPlace(text, true) +
                                                ": проверьте скобки, запятые и кавычки");
        return Fail(ErrorCode::Invalid, "invalid JSON" + SyntaxPlace(text, false));
    }
    const Value& root = *parsed;
    if (!root.IsObject())
        return Fail(ErrorCode::Invalid,
                    Say("the construction must be a JSON object", "конструкция должна быть объектом JSON"));
    // Checked before the parts are read, so a misspelt "slide" is reported as an unknown key and
    // not, further down, as missing slides.
    if (auto r = OnlyKeys(root, "", {"target", "elements", "singlePicture", "slides", "video"}); !r)
        return std::unexpected(r.error());

    Construction c;
    const Value* target = root.Find("target");
    if (target == nullptr) return Missing("target");
    if (!target->IsObject())
        return FieldError("target", Say("must be an object with picture and name",
                                        "должно быть объектом с picture и name"));
    if (auto r = OnlyKeys(*target, "target", {"picture", "name"}); !r) return std::unexpected(r.error());
    const Value* picture = target->Find("picture");
    if (picture == nullptr) return Missing("target.picture");
    auto targetPicture = ReadPicture(*picture, "target.picture");
    if (!targetPicture) return std::unexpected(targetPicture.error());
    c.targetPicture = std::move(*targetPicture);
    auto name = ReadString(*target, "name", "target.name", false);
    if (!name) return std::unexpected(name.error());
    // The name may be left out but not given empty. ReadString returns an empty string in both
    // cases, so the key is looked up again; a null name counts as empty here.
    if (target->Find("name") != nullptr && name->empty())
        return FieldError("target.name", Say("is empty", "пусто"));
    if (CodePoints(*name) > kMaxTargetNameCharacters)
        return FieldError("target.name", Say("longer than ", "длиннее ") +
                                             std::to_string(kMaxTargetNameCharacters) +
                                             Say(" characters", " символов"));
    c.targetName = std::move(*name);

    if (const Value* elements = root.Find("elements")) {
        if (!elements->IsArray())
            return FieldError("elements", Say("must be an array", "должно быть массивом"));
        const auto& list = elements->AsArray();
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string field = "elements[" + std::to_string(i) + "]";
            auto e = ReadElement(list[i], field);
            if (!e) return std::unexpected(e.error());
            // Comparing with the elements already accepted puts the blame on the later one: two of
            // a kind at positions 0 and 2 are reported as "elements[2].kind".
            for (const ConstructionElement& earlier : c.elements) {
                if (earlier.kind == e->kind) {
                    const std::string kind(Info(e->kind).name);
                    return FieldError(
                        field + ".kind",
                        Say("a second '" + kind + "' element (the package holds one of each kind)",
                            "второй элемент '" + kind + "' (в пакете по одному элементу каждого вида)"));
                }
            }
            c.elements.push_back(std::move(*e));
        }
    }
    // Gives a final answer only after the loop above, since it searches the elements read so far.
    auto has = [&c](ElementKind kind) {
        for (const ConstructionElement& e : c.elements)
            if (e.kind == kind) return true;
        return false;
    };

    // Null counts as absent for the single picture and the video, while null for the elements or
    // the slides is refused as not an array.
    if (const Value* single = root.Find("singlePicture"); single != nullptr && !single->IsNull()) {
        auto path = ReadPicture(*single, "singlePicture");
        if (!path) return std::unexpected(path.error());
        c.singlePicture = std::move(*path);
    }
    // The picture and its element need each other, so either one alone is an error. Since the path
    // was read first, a picture file that does not exist is reported before a missing element.
    if (c.singlePicture && !has(ElementKind::Single))
        return FieldError("singlePicture", Say("no element of kind 'single' shows it",
                                               "её не показывает ни один элемент вида 'single'"));
    if (!c.singlePicture && has(ElementKind::Single))
        return FieldError("singlePicture", Say("missing: the 'single' element needs a picture",
                                               "отсутствует: элементу 'single' нужна картинка"));

    if (const Value* slides = root.Find("slides")) {
        if (!slides->IsArray())
            return FieldError("slides", Say("must be an array of paths", "должно быть массивом путей"));
        const auto& list = slides->AsArray();
        // Exactly kMaxSlides pictures are allowed. Testing the count first means that an overlong
        // list causes no file checks.
        if (list.size() > kMaxSlides)
            return FieldError("slides", Say("more than ", "больше ") + std::to_string(kMaxSlides) +
                                            Say(" pictures", " картинок"));
        for (size_t i = 0; i < list.size(); ++i) {
            auto path = ReadPicture(list[i], "slides[" + std::to_string(i) + "]");
            if (!path) return std::unexpected(path.error());
            // The slides keep the order of the file, and a repeated path is kept as a slide of its
            // own.
            c.slides.push_back(std::move(*path));
        }
    }
    if (!c.slides.empty() && !has(ElementKind::Slideshow))
        return FieldError("slides", Say("no element of kind 'slideshow' shows them",
                                        "их не показывает ни один элемент вида 'slideshow'"));
    // An empty array is the same as no key: accepted without a slideshow element, refused with
    // one.
    if (c.slides.empty() && has(ElementKind::Slideshow))
        return FieldError("slides", Say("missing: the 'slideshow' element needs at least one picture",
                                        "отсутствует: элементу 'slideshow' нужна хотя бы одна картинка"));
    if (const Value* video = root.Find("video"); video != nullptr && !video->IsNull()) {
        auto read = ReadVideo(*video);
        if (!read) return std::unexpected(read.error());
        // The video is not matched against the element kinds, so it may stand in a construction
        // without elements.
        c.video = std::move(*read);
    }
    return c;
}

}  // namespace

// The text is in memory, but the disk is still consulted: picture paths must lead to existing
// files, so the same text can pass with one folder and fail with another.
Result<Construction> ParseConstruction(std::string_view text, const std::filesystem::path& folder,
                                       ReasonLanguage language) {
    return Reader(language, folder).Read(text);
}

Result<Construction> LoadConstruction(const std::filesystem::path& file, ReasonLanguage language) {
    const bool russian = language == ReasonLanguage::Russian;
    auto text = fs::ReadText(file);
    if (!text) {
        // An absent file keeps its own code, so a caller can tell it from a file that exists but
        // cannot be read.
        if (text.error().code == ErrorCode::NotFound)
            return Fail(
                ErrorCode::NotFound,
                (russian ? "нет файла конструкции '" : "no construction file at '") + file.string() + "'");
        // The system's message is added only to the English reason; the Russian one gives advice
        // instead. The error code is passed on in both.
        if (russian)
            return Fail(text.error().code,
                        "файл '" + file.string() +
                            "' не читается: проверьте, что это файл и что он доступен для чтения");
        return Fail(text.error().code, "cannot read '" + file.string() + "': " + text.error().message);
    }
    std::filesystem::path folder = file.parent_path();
    // A bare file name such as "a.json" has an empty parent path. The dot names the current
    // directory explicitly, and normalising removes it again from the stored paths.
    if (folder.empty()) folder = ".";
    return ParseConstruction(*text, folder, language);
}

}  // namespace arcon::layouts
