/*
 * Reads a construction back from the objects on the constructor screen and turns it into the text
 * of a construction file. CaptureConstruction gathers and checks the data, returning at the first
 * thing that rules a file out. WriteConstruction only formats what it is given, and
 * SaveConstruction formats, parses the result as a test and then writes it. Nothing is kept
 * between calls: the caller carries the Construction from the capture to the save.
 */
#include "layouts/construction_writer.h"

#include <cmath>
#include <system_error>

#include "editor/drag_handler.h"
#include "layouts/picked_pictures.h"
#include "layouts/placement_steps.h"
#include "platform/fs/file_system.h"
#include "platform/json/writer.h"
#include "platform/video/video_player.h"

namespace arcon::layouts {

namespace {

// Positions are measured from the area's centre, so each coordinate may run from -500 to 500, both
// ends included.
constexpr float kAreaHalfSide = 500;

float Rounded(float v) {
    // Keeps three decimals: 12.34567 becomes 12.346. A small negative such as -0.0004 rounds to
    // negative zero, which compares equal to 0 and is replaced by plain 0.
    const float r = std::round(v * 1000) / 1000;
    return r == 0 ? 0 : r;  // no "-0" in the file
}

// (-180, 180]: the turn a user sets with the slider reads back as set for the usual small angles.
float SignedDegrees(float degrees) {
    // The range holds as long as NormalisedDegrees answers within [0, 360): 350 becomes -10, while
    // 180 stays 180.
    const float d = NormalisedDegrees(degrees);
    return d > 180 ? d - 360 : d;
}

std::filesystem::path Absolute(const std::filesystem::path& p) {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, and the path is then used as
    // given. Normalising works on the text alone, so "." and ".." are folded without following
    // symbolic links.
    std::filesystem::path a = std::filesystem::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

std::string Relative(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path absolute = Absolute(path);
    // Both sides are made absolute first, since a relative and an absolute path cannot be
    // compared. From /a/b, /a/b/pics/x.png becomes pics/x.png and /a/c/x.png becomes ../c/x.png.
    // The result is empty when no relative path exists, as between two Windows drives, and the
    // absolute path is written instead.
    const std::filesystem::path relative = absolute.lexically_relative(Absolute(folder));
    return (relative.empty() ? absolute : relative).generic_string();
}

std::string Quoted(std::string_view text) {
    std::string out;
    json::Writer::AppendQuoted(out, text, json::Escaping::Utf8);
    return out;
}

std::string ElementLine(const ConstructionElement& e) {
    const ElementKindInfo& info = Info(e.kind);
    json::Writer w;
    w.BeginObject().Key("kind").String(info.name);
    // Single is named separately because it may carry a link even if its input kind is not Link.
    // The kind decides what is written: CaptureConstruction stores any input that is not Text as a
    // link, and a link on another kind is dropped here.
    if ((info.input == ElementInput::Link || e.kind == ElementKind::Single) && !e.link.empty())
        w.Key("link").String(e.link);
    if (info.input == ElementInput::Text && !e.text.empty()) w.Key("text").String(e.text);
    w.Key("position").BeginObject().Key("x").Float(e.position.x).Key("y").Float(e.position.y).EndObject();
    w.Key("scale").Float(e.scale).Key("rotation").Float(e.rotation).EndObject();
    return w.Take();
}

// The file a video player's URL names: "file:" with one or more slashes before an absolute path, as the
// gallery pick makes it, or a plain path.
std::filesystem::path VideoFileOf(const std::string& url) {
    constexpr std::string_view kScheme = "file:";
    if (!url.starts_with(kScheme)) return url;
    const std::string rest = url.substr(kScheme.size());
    const size_t slashes = rest.find_first_not_of('/');
    if (slashes == 0 || slashes == std::string::npos) return rest;
    return "/" + rest.substr(slashes);
}

// Returns bare members without enclosing braces, because WriteConstruction places them inside the
// video's object after an optional "file" member.
std::string PlacementText(engine::Vector2 position, float scale, float rotation) {
    json::Writer w;
    w.BeginObject().Key("x").Float(position.x).Key("y").Float(position.y).EndObject();
    json::Writer n;
    n.Float(scale);
    json::Writer r;
    r.Float(rotation);
    return "\"position\": " + w.Take() + ", \"scale\": " + n.Take() + ", \"rotation\": " + r.Take();
}

}  // namespace

Result<Construction> CaptureConstruction(ConstructorScreen& screen) {
    media::ImageManager* manager = screen.imageManager.Get();
    engine::SceneObject* area = screen.constructionArea.Get();
    if (manager == nullptr || area == nullptr) return Fail(ErrorCode::Internal, "экран конструктора неполон");
    const PickedPictures& pictures = PicturesOf(screen);

    Construction c;
    // Both are required: the manager holds the loaded image, but the file stores the path, which
    // only the picked pictures know.
    if (manager->savedTargetImage == nullptr || pictures.targetPicture.empty())
        return Fail(ErrorCode::Invalid, "нет целевой картинки: сначала выберите её (кнопка «Цель»)");
    c.targetPicture = pictures.targetPicture;
    if (const ui::Label* name = screen.nameLabel.Get()) c.targetName = name->text;
    // The input counts only when the label is missing or empty. The name may still be empty after
    // this, and WriteConstruction then leaves it out.
    if (c.targetName.empty() && screen.nameInput) c.targetName = screen.nameInput->text();

    bool single = false;
    bool slideshow = false;
    for (int i = 0; i < area->childCount(); ++i) {
        engine::SceneObject* o = area->GetChild(i);
        if (o == nullptr || !o->activeSelf()) continue;
        const ElementTemplate* t = nullptr;
        for (const ElementTemplate& candidate : screen.templates)
            if (candidate.object.Get() == o) t = &candidate;
        // A child that no template claims is not an element and is passed over without an error;
        // the video is handled after the loop.
        if (t == nullptr) continue;
        const ElementKindInfo& info = Info(t->kind);
        ConstructionElement e;
        e.kind = t->kind;
        if (const ui::InputField* input = t->input.Get()) {
            if (info.input == ElementInput::Text)
                e.text = input->text();
            else
                e.link = input->text();
        }
        const engine::RectTransform& rt = o->transform();
        e.position = {Rounded(rt.anchoredPosition.x), Rounded(rt.anchoredPosition.y)};
        // Checked after rounding, so the test sees the value that will be written: 500.0004 has
        // become 500 and passes.
        if (std::fabs(e.position.x) > kAreaHalfSide || std::fabs(e.position.y) > kAreaHalfSide) {
            return Fail(ErrorCode::Invalid,
                        "элемент '" + std::string(info.name) + "' в точке " + PointText(e.position) +
                            " лежит за пределами области конструкции: перенесите его внутрь");
        }
        // Only the x scale is read, as elements are scaled uniformly; a differing y scale would be
        // lost.
        e.scale = Rounded(rt.localScale.x);
        if (e.scale < ConstructorScreen::kMinScale || e.scale > ConstructorScreen::kMaxScale)
            return Fail(ErrorCode::Invalid,
                        "масштаб элемента '" + std::string(info.name) + "' вне диапазона ползунка");
        e.rotation = Rounded(SignedDegrees(rt.eulerAngles().z));
        // The two flags note which pictures the placed elements need; they are checked once, after
        // the loop, however many elements of the kind there are.
        single = single || e.kind == ElementKind::Single;
        slideshow = slideshow || e.kind == ElementKind::Slideshow;
        c.elements.push_back(std::move(e));
    }

    if (engine::SceneObject* o = screen.video.object.Get(); o != nullptr && o->activeSelf()) {
        ConstructionVideo video;
        // A video without a player or a URL is still captured, with its placement and an empty
        // file, and WriteConstruction then omits "file".
        if (const auto* player = o->GetComponent<video::VideoPlayer>();
            player != nullptr && !player->url().empty())
            video.file = VideoFileOf(player->url());
        const engine::RectTransform& rt = o->transform();
        video.position = {Rounded(rt.anchoredPosition.x), Rounded(rt.anchoredPosition.y)};
        if (std::fabs(video.position.x) > kAreaHalfSide || std::fabs(video.position.y) > kAreaHalfSide)
            return Fail(ErrorCode::Invalid, "the video element at " + PointText(video.position) +
                                                " lies outside the construction area: move it inside");
        video.scale = Rounded(rt.localScale.x);
        if (video.scale < ConstructorScreen::kMinScale || video.scale > ConstructorScreen::kMaxScale)
            return Fail(ErrorCode::Invalid, "the video element's scale is outside the slider's range");
        video.rotation = Rounded(SignedDegrees(rt.eulerAngles().z));
        c.video = std::move(video);
    }

    // A picture that was picked but has no placed element is neither required nor saved; the same
    // goes for the slides below.
    if (single) {
        if (manager->savedContentImage == nullptr || pictures.singlePicture.empty())
            return Fail(ErrorCode::Invalid,
                        "у элемента-картинки нет картинки: сначала выберите её (кнопка «Картинка»)");
        c.singlePicture = pictures.singlePicture;
    }
    if (slideshow) {
        if (pictures.slides.empty())
            return Fail(ErrorCode::Invalid, "в слайд-шоу нет слайдов: сначала выберите их (кнопка «Слайд»)");
        if (pictures.slides.size() > kMaxSlides)
            return Fail(ErrorCode::Invalid, "в слайд-шоу больше " + std::to_string(kMaxSlides) + " слайдов");
        c.slides = pictures.slides;
    }
    return c;
}

std::string WriteConstruction(const Construction& c, const std::filesystem::path& folder) {
    // The target comes first and is always written, and each later section brings its own leading
    // comma, so an optional one can be left out without breaking the JSON.
    std::string out = "{\n  \"target\": {\"picture\": " + Quoted(Relative(c.targetPicture, folder));
    if (!c.targetName.empty()) out += ", \"name\": " + Quoted(c.targetName);
    out += "}";
    if (c.singlePicture) out += ",\n  \"singlePicture\": " + Quoted(Relative(*c.singlePicture, folder));
    if (!c.slides.empty()) {
        out += ",\n  \"slides\": [";
        for (size_t i = 0; i < c.slides.size(); ++i)
            out += (i == 0 ? "" : ", ") + Quoted(Relative(c.slides[i], folder));
        out += "]";
    }
    if (c.video) {
        out += ",\n  \"video\": {";
        // The trailing comma is right because the placement members always follow.
        if (!c.video->file.empty()) out += "\"file\": " + Quoted(Relative(c.video->file, folder)) + ", ";
        out += PlacementText(c.video->position, c.video->scale, c.video->rotation) + "}";
    }
    out += ",\n  \"elements\": [";
    for (size_t i = 0; i < c.elements.size(); ++i)
        out += std::string(i == 0 ? "\n    " : ",\n    ") + ElementLine(c.elements[i]);
    // Without elements the bracket closes on the same line, giving "elements": []; otherwise it
    // goes on a line of its own after the last element.
    out += c.elements.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

Result<void> SaveConstruction(const Construction& construction, const std::filesystem::path& file) {
    // Made absolute before taking the parent: a bare "a.json" has an empty parent path, while its
    // absolute form names the current folder.
    std::filesystem::path folder = Absolute(file).parent_path();
    const std::string text = WriteConstruction(construction, folder);
    // Parsed against the same folder the paths were made relative to, so they lead back to the
    // same files. This has to come before the write, so that a refused construction leaves an
    // existing file untouched.
    if (auto check = ParseConstruction(text, folder, ReasonLanguage::Russian); !check)
        return Fail(ErrorCode::Invalid, "конструкция не прочиталась бы обратно: " + check.error().message);
    // The error keeps the code from the write, but its message is replaced by one that names the
    // file.
    if (auto written = fs::WriteText(file, text); !written)
        return Fail(written.error().code, "не удалось записать '" + file.string() +
                                              "': проверьте, что папка существует и доступна для записи");
    return {};
}

}  // namespace arcon::layouts
