/*
 * Serves the administration site for recognition targets. Handle answers with a static file, the
 * sign-in form or, given a session, a page from SignedIn or a change made by Change, which checks
 * the form token before it acts and answers success with a redirect. Pages are built as strings,
 * with outside text escaped on insertion, and wrapped by Frame. Data comes from the backend; what
 * it says about a target's picture and content is kept for a while in extras_, guarded by
 * extrasMutex_.
 */
#include "dashboard/dashboard.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include <fmt/core.h>

#include "dashboard/content_listing.h"
#include "dashboard/html.h"
#include "dashboard/preview_picture.h"
#include "dashboard/reco_chart.h"
#include "dashboard/static_files.h"
#include "platform/crypto/crypto.h"
#include "platform/graphics/bilinear_resize.h"
#include "platform/graphics/jpeg_codec.h"
#include "platform/graphics/png_codec.h"

namespace arcon::dashboard {

namespace {

using vws::VtTargetSummary;

// VWS target ids are 32 hexadecimal digits; anything else never reaches a request path.
bool IsTargetId(std::string_view id) {
    // The test accepts 1 to 64 letters and digits, not just hexadecimal ones. Slashes, dots,
    // percent signs and spaces fail it, so an id that passes can be joined into a path as a single
    // segment.
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The target's name as VWS takes it: 1 to 64 characters (not bytes), no control characters.
std::optional<std::string> NameProblem(std::string_view name) {
    // Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. "Цель"
    // takes 8 bytes: four lead bytes are counted and four continuation bytes are not, so the
    // result is 4.
    size_t characters = 0;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return "Название не может содержать управляющие символы";
        if ((c & 0xC0) != 0x80) ++characters;
    }
    if (characters == 0) return "Введите название";
    if (characters > 64) return "Название длиннее 64 символов";
    return std::nullopt;
}

// A status outside the three known ones is shown as received, so a new one from the service stays
// visible.
std::string StatusText(std::string_view status) {
    if (status == "success") return "готова";
    if (status == "processing") return "обрабатывается";
    if (status == "failed") return "ошибка";
    return std::string(status);
}

std::string StatusBadge(std::string_view status) {
    return fmt::format("<span class=\"badge {}\">{}</span>", Escape(status), Escape(StatusText(status)));
}

// Both parts are escaped, so a quote in a value cannot end the attribute early.
std::string Hidden(std::string_view name, std::string_view value) {
    return fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", Escape(name), Escape(value));
}

// A form that posts to Change needs this field, or the request ends in 403.
std::string CsrfField(const Session& s) { return Hidden("csrf", s.csrf); }

// A form with one button that posts to `action`.
std::string ActionButton(const Session& s, std::string_view action, std::string_view label,
                         std::string_view cls = "button", std::string_view extra = {}) {
    // The action and label are escaped, but extra and cls go in as they are: extra is meant to be
    // markup from Hidden, and cls a literal.
    return fmt::format(
        "<form method=\"post\" action=\"{}\" class=\"inline\">{}{}<button type=\"submit\" "
        "class=\"{}\">{}</button></form>",
        Escape(action), CsrfField(s), extra, cls, Escape(label));
}

// Lower case for the search: ASCII and the Russian alphabet, written as UTF-8.
std::string Lower(std::string_view s) {
    // Russian capitals sit in ranges whose lower-case forms lie at different distances in UTF-8,
    // so each range is shifted by its own amount. Other bytes go through tolower one at a time.
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // At the last byte next is 0, which matches none of the ranges, so a cut-off letter falls
        // to the last branch.
        const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {  // А..П
            // The lead byte stays: А is D0 90 and becomes D0 B0.
            out += '\xD0';
            out += static_cast<char>(next + 0x20);
            ++i;
        } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {  // Р..Я
            // The lead byte changes as well: Р is D0 A0, and A0 - 20 = 80 gives D1 80, which is р.
            out += '\xD1';
            out += static_cast<char>(next - 0x20);
            ++i;
        } else if (c == 0xD0 && next == 0x81) {  // Ё
            out += "\xD1\x91";
            ++i;
        } else {
            out += static_cast<char>(std::tolower(c));
        }
    }
    return out;
}

// The texts the redirects after a change show; only these keys are shown, so no link can put its own
// words on the page.
std::string_view Notice(std::string_view key) {
    // The views point at string literals, so they outlive the request. An unknown key gives an
    // empty view, and NoticeBox then draws nothing.
    if (key == "activated") return "Цель включена";
    if (key == "deactivated") return "Цель выключена";
    if (key == "renamed") return "Название изменено";
    if (key == "deleted") return "Цель удалена";
    if (key == "signedout") return "Вы вышли";
    if (key == "busy") return "Задача уже выполняется: дождитесь её окончания";
    return {};
}

std::string NoticeBox(const HttpRequest& r) {
    std::string_view text = Notice(r.Query("notice"));
    return text.empty() ? std::string()
                        : fmt::format("<p class=\"notice\" role=\"status\">{}</p>", Escape(text));
}

// The state of the targets table as its address carries it: filters, order and page. From reads
// it, Link writes it back, and Select and TargetsPage act on it.
struct TableQuery {
    std::string q;
    std::string status;  // "", success, processing, failed
    std::string active;  // "", yes, no
    std::string sort = "name";
    bool descending = false;
    size_t page = 1;

    static TableQuery From(const HttpRequest& r) {
        TableQuery t;
        // Filters are taken as given: an unknown status matches only targets that carry it, and an
        // unknown active value filters nothing.
        t.q = r.Query("q");
        t.status = r.Query("status");
        t.active = r.Query("active");
        static constexpr std::string_view kSorts[] = {"name", "status", "rating", "active",
                                                      "date", "total",  "month"};
        const std::string sort = r.Query("sort");
        // A key outside the list leaves the default, name, so Select and the column headers agree
        // on the current column.
        if (std::find(std::begin(kSorts), std::end(kSorts), sort) != std::end(kSorts)) t.sort = sort;
        t.descending = r.Query("dir") == "desc";
        try {
            const std::string page = r.Query("page");
            // Text that does not start with a number makes stoul throw, which keeps page 1; so
            // does text of nine characters or more. Zero is raised to 1, and TargetsPage later
            // lowers a page beyond the end.
            if (!page.empty() && page.size() < 9) t.page = std::max<size_t>(1, std::stoul(page));
        } catch (const std::exception&) {
        }
        return t;
    }

    // Leaves out empty filters and page 1. Sorting by date downwards with status failed, on page
    // 3, gives sort=date&dir=desc&status=failed&page=3. The ampersands are plain, so callers
    // escape the result before it goes into an attribute.
    std::string Link(std::string_view sortKey, bool desc, size_t toPage) const {
        std::string link = "/targets?sort=" + std::string(sortKey) + (desc ? "&dir=desc" : "");
        if (!q.empty()) link += "&q=" + UrlEncode(q);
        if (!status.empty()) link += "&status=" + UrlEncode(status);
        if (!active.empty()) link += "&active=" + UrlEncode(active);
        if (toPage > 1) link += "&page=" + std::to_string(toPage);
        return link;
    }
};

// Orders names as a reader expects: runs of digits by their value, so "poster-2" comes before
// "poster-10"; other characters case-blind, byte by byte.
int CompareNames(std::string_view a, std::string_view b) {
    // Both names are lowered first, so names that differ in case alone compare as equal and Select
    // decides by id.
    const std::string x = Lower(a);
    const std::string y = Lower(b);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    size_t j = 0;
    while (i < x.size() && j < y.size()) {
        // Digit runs are compared as text, without conversion to a number, so a long run cannot
        // overflow. Past leading zeros the longer run is the larger: in "poster-2" and "poster-10"
        // the runs have lengths 1 and 2, so the first comes earlier.
        if (digit(x[i]) && digit(y[j])) {
            size_t ei = i;
            size_t ej = j;
            while (ei < x.size() && digit(x[ei])) ++ei;
            while (ej < y.size() && digit(y[ej])) ++ej;
            // Zeros are skipped but the last digit stays, so 000 is compared as 0 rather than as
            // an empty run.
            size_t si = i;
            size_t sj = j;
            while (si + 1 < ei && x[si] == '0') ++si;
            while (sj + 1 < ej && y[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            if (const int c = x.compare(si, ei - si, y, sj, ej - sj); c != 0) return c < 0 ? -1 : 1;
            // Equal runs are passed whole, even when zeros make their lengths differ; this is why
            // the two names have separate positions.
            i = ei;
            j = ej;
            continue;
        }
        // Compared unsigned, so that UTF-8 bytes above 7F sort after ASCII whether or not char is
        // signed.
        if (x[i] != y[j]) return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < x.size() || j < y.size()) return i < x.size() ? 1 : -1;
    return x < y ? -1 : (y < x ? 1 : 0);  // "a01" and "a1": the same value, a fixed order
}

// Works on its own copy: it first drops the rows the filters exclude, then sorts what is left. A
// row has to pass the text, status and active tests together.
std::vector<VtTargetSummary> Select(std::vector<VtTargetSummary> list, const TableQuery& t) {
    const std::string needle = Lower(t.q);
    std::erase_if(list, [&](const VtTargetSummary& s) {
        // The search text may match either the name or the id, with both sides in lower case.
        if (!needle.empty() && Lower(s.target_name).find(needle) == std::string::npos &&
            Lower(s.target_id).find(needle) == std::string::npos)
            return true;
        if (!t.status.empty() && s.status != t.status) return true;
        if (t.active == "yes" && !s.active_flag) return true;
        if (t.active == "no" && s.active_flag) return true;
        return false;
    });
    // Gives a negative, zero or positive order for the chosen column; both directions of the sort
    // test its sign.
    auto key = [&](const VtTargetSummary& a, const VtTargetSummary& b) -> int {
        auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
        if (t.sort == "status") return cmp(a.status, b.status);
        if (t.sort == "rating") return cmp(a.tracking_rating, b.tracking_rating);
        if (t.sort == "active") return cmp(a.active_flag, b.active_flag);
        if (t.sort == "date") return cmp(a.upload_date, b.upload_date);
        if (t.sort == "total") return cmp(a.total_recos, b.total_recos);
        if (t.sort == "month") return cmp(a.current_month_recos, b.current_month_recos);
        return CompareNames(a.target_name, b.target_name);
    };
    // Ties fall back to the id, ascending in both directions, so rows with equal values keep their
    // places between requests instead of moving from one page to another.
    std::stable_sort(list.begin(), list.end(), [&](const VtTargetSummary& a, const VtTargetSummary& b) {
        const int c = key(a, b);
        // Both tests are strict. With >= for the descending case, equal rows would each come
        // before the other, which the sort does not permit.
        if (c != 0) return t.descending ? c > 0 : c < 0;
        return a.target_id < b.target_id;
    });
    return list;
}

// Kinds other than SaveStatistics get the refresh name; ProgressBlock has dealt with None before
// it calls this.
std::string JobName(JobState::Kind kind) {
    return kind == JobState::Kind::SaveStatistics ? "Сохранение статистики" : "Обновление списка целей";
}

// Takes three shapes: a line of text when no job has run, a live bar while one runs, and a full
// bar with the outcome afterwards.
std::string ProgressBlock(const JobState& job) {
    if (job.kind == JobState::Kind::None) return "<p class=\"muted\">Задач ещё не было.</p>";
    std::string out = fmt::format("<section class=\"job\" id=\"job\" data-running=\"{}\"><h2>{}</h2>",
                                  job.running ? "1" : "0", Escape(JobName(job.kind)));
    if (job.running) {
        // While the total is still 0 the bar gets max 1, since HTML requires a maximum above zero,
        // and the text shows an ellipsis in place of the number.
        out += fmt::format(
            "<progress id=\"job-progress\" value=\"{}\" max=\"{}\">{} из {}</progress>"
            "<p id=\"job-text\">Получено сводок: {} из {}</p>",
            job.done, std::max<size_t>(job.total, 1), job.done, job.total, job.done,
            job.total == 0 ? std::string("…") : std::to_string(job.total));
    } else {
        // The bar is drawn full after a failure too; the class and the outcome text tell the
        // difference.
        out += fmt::format(
            "<progress id=\"job-progress\" value=\"1\" max=\"1\"></progress><p id=\"job-text\" "
            "class=\"{}\">{}</p>",
            job.failed ? "error" : "ok", Escape(job.outcome));
    }
    return out + "</section>";
}

// Longest side of a thumbnail, in pixels.
constexpr int kThumbnailSide = 160;
// How long what the content server and the recognition service said about a target is kept.
constexpr auto kExtrasLifetime = std::chrono::minutes(10);

// The picture scaled down to fit kThumbnailSide, as a JPEG; none when the file is no readable picture.
std::optional<std::string> ThumbnailOf(std::string_view file) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    // Starts as a failure, so a file in neither format reaches the test below without a branch of
    // its own.
    Result<graphics::DecodedPicture> picture = Fail(ErrorCode::Invalid, "not a JPEG or PNG file");
    if (graphics::LooksLikeJpeg(bytes))
        picture = graphics::DecodeJpeg(bytes, 3);
    else if (graphics::LooksLikePng(bytes))
        picture = graphics::DecodePng(bytes, 3);
    if (!picture || picture->width < 1 || picture->height < 1) return std::nullopt;
    // The longer side decides and the factor stops at 1, so small pictures are not enlarged: 1600
    // by 800 gives 0.1 and thus 160 by 80, while 100 by 50 keeps its size.
    const double scale =
        std::min(1.0, static_cast<double>(kThumbnailSide) / std::max(picture->width, picture->height));
    // At 4000 by 10 the factor is 0.04 and the height rounds from 0.4 to 0; the lower limit keeps
    // one row.
    const int w = std::max(1, static_cast<int>(std::lround(picture->width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(picture->height * scale)));
    std::vector<uint8_t> small(static_cast<size_t>(w) * h * 3);
    graphics::ResizeBilinearPixels(picture->pixels.data(), picture->width, picture->height, 3, small.data(),
                                   w, h);
    // The row order named here has to agree with that of the decoded pixels, or thumbnails come
    // out upside down.
    auto jpeg = graphics::EncodeJpeg(small, w, h, 3, graphics::RowOrder::BottomFirst, 80);
    if (!jpeg) return std::nullopt;
    return std::string(jpeg->begin(), jpeg->end());
}

// Uses the same element id as the list from ContentListHtml, because it stands in the list's place
// on the page.
std::string MissingStep(std::string_view sentence, const Error& e) {
    // The cause goes inside the sentence, before its full stop.
    if (sentence.ends_with('.')) sentence.remove_suffix(1);
    return fmt::format("<p class=\"muted\" id=\"content\">{} ({}).</p>", Escape(sentence), Escape(e.message));
}

}  // namespace

// Returns the picture, content listing and preview of a target, from extras_ when fresh, otherwise
// from the backend in steps: the picture, then the metadata queried with that picture, then the
// listing and the preview. A step that fails before the listing leaves its message in contentHtml
// and ends the content part. Thumbnail passes withContent as false, since it needs the picture
// alone.
Dashboard::TargetExtras Dashboard::Extras(const std::string& id, const std::string& name, bool withContent) {
    {
        std::lock_guard lock(extrasMutex_);
        auto it = extras_.find(id);
        // An entry younger than ten minutes serves if its content was found or is not asked for. A
        // failed content read is therefore not reused by a caller that wants the content: it tries
        // again.
        if (it != extras_.end() && clock_.Now() - it->second.read < kExtrasLifetime &&
            (it->second.contentFound || !withContent))
            return it->second;
    }
    // The lock is released before the slow calls below, so they do not hold up other requests. Two
    // requests for one target may then fetch at the same time; the end of the method settles which
    // result is kept.
    TargetExtras x;
    // Stamped before the calls, so the age of the entry includes the time they take.
    x.read = clock_.Now();
    Result<std::string> picture = backend_.ContentPicture(id, name);
    // A picture that cannot be decoded leaves the thumbnail empty but does not stop the content
    // steps, which use the original bytes.
    if (picture) x.thumbnail = ThumbnailOf(*picture);
    if (withContent) {
        x.contentRead = true;
        if (!picture) {
            x.contentHtml =
                MissingStep(picture.error().code == ErrorCode::NotFound
                                ? "Состав контента неизвестен: на сервере контента нет картинки этой цели."
                                : "Состав контента неизвестен: сервер контента не дал картинку цели.",
                            picture.error());
        } else if (Result<std::string> metadata = backend_.QueryMetadata(id, *picture); !metadata) {
            x.contentHtml = MissingStep(
                metadata.error().code == ErrorCode::NotFound
                    ? "Состав контента неизвестен: служба распознавания не дала метаданных этой цели."
                    : "Состав контента неизвестен: служба распознавания не ответила на запрос.",
                metadata.error());
        } else if (Result<std::string> list = ContentListHtml(*metadata); !list) {
            x.contentHtml =
                MissingStep("Состав контента неизвестен: метаданные цели не читаются.", list.error());
        } else {
            x.contentHtml = std::move(*list);
            x.contentFound = true;
            // The preview is optional: if it fails, the listing still stands. PreviewPng gets
            // further files by number through the callback.
            Result<std::string> preview =
                PreviewPng(*picture, *metadata, [this](int32_t file) { return backend_.ContentFile(file); });
            if (preview) x.preview = std::move(*preview);
        }
    }
    std::lock_guard lock(extrasMutex_);
    // A reference into the shared map, valid for use under this lock; callers get a copy.
    TargetExtras& kept = extras_[id];
    // A page that reads only the picture keeps a content listing read meanwhile.
    if (!withContent && kept.contentFound && clock_.Now() - kept.read < kExtrasLifetime) return kept;
    kept = x;
    return x;
}

// Looks for the name in the stored list first, which spares a table of thumbnails a request to the
// service per row. The service is asked when the list gives no name.
HttpResponse Dashboard::Thumbnail(const std::string& id) {
    std::string name;
    for (const auto& t : backend_.Targets())
        if (t.target_id == id) name = t.target_name;
    if (name.empty())
        if (auto t = backend_.Target(id)) name = t->target_name;
    TargetExtras x = Extras(id, name, false);
    if (!x.thumbnail) return HttpResponse::Text(404, "нет картинки");
    HttpResponse res;
    res.contentType = "image/jpeg";
    // x is this call's own copy, so moving the bytes out leaves the cached entry intact.
    res.body = std::move(*x.thumbnail);
    // 600 seconds match kExtrasLifetime; private keeps shared proxies from storing a picture meant
    // for a signed-in user.
    res.headers.emplace_back("Cache-Control", "private, max-age=600");
    return res;
}

// Asks for the full content, unlike Thumbnail, since the preview is drawn from the metadata.
// Shortly after a visit to the target page it can come from the cache.
HttpResponse Dashboard::Preview(const std::string& id) {
    auto target = backend_.Target(id);
    if (!target) return HttpResponse::Text(404, "нет цели");
    TargetExtras x = Extras(id, target->target_name, true);
    if (!x.preview) return HttpResponse::Text(404, "нет предпросмотра");
    HttpResponse res;
    res.contentType = "image/png";
    res.body = std::move(*x.preview);
    res.headers.emplace_back("Cache-Control", "private, max-age=600");
    return res;
}

Dashboard::Dashboard(DashboardBackend& backend, const clock::Clock& clock, DashboardOptions options)
    : backend_(backend), clock_(clock), options_(std::move(options)), sessions_(clock), throttle_(clock) {
    // An empty entry would equal an empty login field, so it is dropped before logins are
    // compared.
    std::erase_if(options_.adminLogins, [](const std::string& l) { return l.empty(); });
    // A hash that cannot be parsed leaves hash_ empty, and PasswordMatches then refuses every
    // login.
    if (auto parsed = settings::PasswordHash::Parse(options_.adminPasswordHash)) hash_ = std::move(*parsed);
    options_.adminPasswordHash.clear();
}

bool Dashboard::PasswordMatches(std::string_view login, std::string_view password) const {
    bool known = false;
    // Uses |= rather than leaving at the first match, so the time taken does not tell which entry
    // matched.
    for (const std::string& l : options_.adminLogins) known |= crypto::ConstantTimeEqual(l, login);
    // The hash is checked whatever the login, so a wrong login takes as long as a wrong password.
    const bool passwordOk = hash_ && hash_->Verify(password);
    return known && passwordOk;
}

// Gives the local day as one number, year × 10000 + month × 100 + day, so that later days are
// larger: month 3 and day 7 add 307.
int32_t Dashboard::Today() const {
    const clock::TimePoint now = clock_.Now();
    // The offset is added before rounding down to days; otherwise the hours near local midnight
    // would count for the neighbouring day.
    const auto local = now + std::chrono::seconds(clock_.UtcOffsetSeconds(now));
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(local)};
    return static_cast<int32_t>(static_cast<int>(ymd.year()) * 10000 +
                                static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
                                static_cast<int>(static_cast<unsigned>(ymd.day())));
}

// HttpOnly keeps the id from page scripts, and SameSite=Strict keeps it out of requests started by
// other sites. A browser drops a cookie only if name and path are those it was set with, so one
// function writes both the setting and the clearing form.
std::string Dashboard::SessionCookie(std::string_view value, bool clear) const {
    std::string cookie = fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kSessionCookie, value);
    if (clear) cookie += "; Max-Age=0";
    // A browser does not return a Secure cookie over plain HTTP, so this depends on how the site
    // is served.
    if (options_.secureCookies) cookie += "; Secure";
    return cookie;
}

// The order matters: static files and the sign-in form are answered before the session test, or a
// signed-out browser would get no style sheet and /login would redirect to itself.
HttpResponse Dashboard::Handle(const HttpRequest& r) {
    if (r.method == "GET" || r.method == "HEAD") {
        if (auto file = FindStaticFile(r.path)) {
            HttpResponse res;
            res.contentType = std::string(file->contentType);
            res.body = std::string(file->body);
            return res;
        }
    }
    if (r.path == "/login") {
        if (r.method == "POST") return SignIn(r);
        if (sessions_.Find(r.Cookie(kSessionCookie))) return HttpResponse::Redirect("/");
        return LoginPage(r, {});
    }
    std::optional<Session> session = sessions_.Find(r.Cookie(kSessionCookie));
    if (!session) {
        // A change sent after the session ended gets an error page, not a redirect, so the user
        // learns that it was not carried out.
        if (r.method != "GET" && r.method != "HEAD")
            return ErrorPage(nullptr, 403, "Нужен вход",
                             "Сессия закончилась или вход не выполнен. Войдите снова.");
        // This path returns JSON to a signed-in caller, so a plain 401 is easier to handle than a
        // redirect to an HTML form.
        if (r.path == "/api/job") return HttpResponse::Text(401, "нужен вход");
        return HttpResponse::Redirect("/login");
    }
    if (r.method == "POST") return Change(r, *session);
    if (r.method == "GET" || r.method == "HEAD") return SignedIn(r, *session);
    return HttpResponse::Text(405, "Метод не поддерживается");
}

HttpResponse Dashboard::LoginPage(const HttpRequest& r, std::string_view error, int status) {
    // The sign-in form carries a token of its own, matched against a cookie, so that no other site can
    // sign a browser in under an account of its choosing.
    std::string token = r.Cookie(kLoginCookie);
    // 32 random bytes make 64 hexadecimal digits. A cookie of that length is reused, so sign-in
    // forms open in several tabs share one token; with another length a new one is made.
    const bool fresh = token.size() != 64;
    if (fresh) token = crypto::ToHex(crypto::RandomBytes(32));
    std::string body = "<section class=\"login\"><h1>Вход в панель управления</h1>";
    if (!error.empty()) body += fmt::format("<p class=\"error\" role=\"alert\">{}</p>", Escape(error));
    body += NoticeBox(r);
    // The login is filled in again after a failed POST, the password is not. The token may come
    // from the browser's cookie, so Hidden escapes it like other input.
    body += fmt::format(
        "<form method=\"post\" action=\"/login\">{}"
        "<label for=\"login\">Логин</label><input id=\"login\" name=\"login\" autocomplete=\"username\" "
        "required autofocus value=\"{}\">"
        "<label for=\"password\">Пароль</label><input id=\"password\" name=\"password\" type=\"password\" "
        "autocomplete=\"current-password\" required>"
        "<button type=\"submit\" class=\"button primary\">Войти</button></form></section>",
        Hidden("csrf", token), Escape(r.method == "POST" ? r.Form("login") : std::string()));
    HttpResponse res;
    res.status = status;
    res.body = Frame(nullptr, "Вход", "", body);
    if (fresh) {
        // Limited to /login, where the form is shown and posted.
        std::string cookie =
            fmt::format("{}={}; Path=/login; HttpOnly; SameSite=Strict", kLoginCookie, token);
        if (options_.secureCookies) cookie += "; Secure";
        res.headers.emplace_back("Set-Cookie", std::move(cookie));
    }
    return res;
}

// Checks the form token, then the waiting time, then the password. A token mismatch does not count
// as an attempt, and while a wait runs the password is not looked at, so guesses made then learn
// nothing.
HttpResponse Dashboard::SignIn(const HttpRequest& r) {
    const std::string cookieToken = r.Cookie(kLoginCookie);
    // The length test comes first because two empty texts would be equal.
    if (cookieToken.size() != 64 || !crypto::ConstantTimeEqual(cookieToken, r.Form("csrf")))
        return LoginPage(r, "Форма входа устарела: попробуйте ещё раз", 403);
    const std::string login = r.Form("login");
    // Counting by peer slows one machine that tries many logins; counting by login slows many
    // machines that try one. The prefixes keep a login that looks like a peer from sharing its
    // counter.
    const std::string peerKey = "peer:" + r.peer;
    const std::string loginKey = "login:" + login;
    std::optional<std::chrono::seconds> wait = throttle_.Wait(peerKey);
    // The longer wait applies: 5 s for the peer and 30 s for the login give 30.
    if (auto w = throttle_.Wait(loginKey); w && (!wait || *w > *wait)) wait = w;
    if (wait)
        return LoginPage(
            r, fmt::format("Слишком много неудачных попыток. Повторите через {} с", wait->count()), 429);
    if (!PasswordMatches(login, r.Form("password"))) {
        throttle_.Failed(peerKey);
        throttle_.Failed(loginKey);
        // An unknown login and a wrong password get the same text, so the answer does not show
        // which logins exist.
        return LoginPage(r, kWrongLoginText, 401);
    }
    throttle_.Succeeded(peerKey);
    throttle_.Succeeded(loginKey);
    Session s = sessions_.Create(login);
    HttpResponse res = HttpResponse::Redirect("/");
    res.headers.emplace_back("Set-Cookie", SessionCookie(s.id, false));
    return res;
}

// Routes the requests that only read. Fixed paths come first; a path under /targets/ is then cut
// from the end until the id is left.
HttpResponse Dashboard::SignedIn(const HttpRequest& r, const Session& s) {
    const std::string& p = r.path;
    if (p == "/") return SummaryPage(r, s);
    if (p == "/targets") return TargetsPage(r, s);
    if (p == "/jobs") return JobPage(s);
    if (p == "/api/job") return JobJson();
    if (p == "/csv/by-date.csv") return CsvDownload(s, CsvKind::ByDate);
    if (p == "/csv/by-target.csv") return CsvDownload(s, CsvKind::ByTarget);
    if (p.starts_with("/targets/")) {
        // 9 is the length of "/targets/"; the suffixes cut below have 7, 14 and 12 characters.
        // From "ab12/thumbnail.jpg", 18 characters long, cutting 14 leaves "ab12".
        std::string rest = p.substr(9);
        const bool del = rest.ends_with("/delete");
        if (del) rest.resize(rest.size() - 7);
        if (rest.ends_with("/thumbnail.jpg")) {
            rest.resize(rest.size() - 14);
            if (IsTargetId(rest)) return Thumbnail(rest);
        }
        if (rest.ends_with("/preview.png")) {
            rest.resize(rest.size() - 12);
            if (IsTargetId(rest)) return Preview(rest);
        }
        // A rest that is empty or still contains a slash fails the test and ends at the 404 below.
        if (IsTargetId(rest)) return del ? DeletePage(s, rest) : TargetPage(r, s, rest);
    }
    return ErrorPage(&s, 404, "Страница не найдена", "Такой страницы нет. Вернитесь к списку целей.");
}

// Carries out a POST for a signed-in user. Success leads to a redirect, so reloading the page that
// follows does not send the change again; a target change the backend refuses gives 502 with its
// message.
HttpResponse Dashboard::Change(const HttpRequest& r, const Session& s) {
    // Comes before the path is looked at, so that no action, sign-out included, runs without the
    // session's token.
    if (!SessionStore::CsrfMatches(s, r.Form("csrf")))
        return ErrorPage(
            &s, 403, "Запрос отклонён",
            "В запросе нет действующего токена формы (CSRF). Обновите страницу и повторите действие.");
    const std::string& p = r.path;
    if (p == "/logout") {
        // The session goes from the store as well as from the browser, so a kept copy of the
        // cookie no longer signs anyone in.
        sessions_.Remove(s.id);
        HttpResponse res = HttpResponse::Redirect("/login?notice=signedout");
        res.headers.emplace_back("Set-Cookie", SessionCookie("", true));
        return res;
    }
    if (p == "/jobs/statistics" || p == "/jobs/refresh") {
        // Both results lead to the jobs page; false adds the busy notice, and the progress shown
        // there is that of the job already running.
        const bool started = backend_.StartJob(p == "/jobs/statistics" ? JobState::Kind::SaveStatistics
                                                                       : JobState::Kind::Refresh);
        return HttpResponse::Redirect(started ? "/jobs" : "/jobs?notice=busy");
    }
    if (p.starts_with("/targets/")) {
        std::string rest = p.substr(9);
        // From "ab12/rename" come the id "ab12" and the verb "rename". Without a slash the whole
        // rest is the id and the verb is empty, so the request ends at the 404.
        const size_t slash = rest.find('/');
        const std::string id = rest.substr(0, slash);
        const std::string verb = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (IsTargetId(id)) {
            const std::string page = "/targets/" + id;
            if (verb == "active") {
                // The form states the wanted value rather than a flip, so sending it twice asks
                // for the same state.
                const bool on = r.Form("active") == "1";
                if (auto done = backend_.SetActive(id, on); !done)
                    return ErrorPage(&s, 502, "Не удалось изменить цель", done.error().message);
                return HttpResponse::Redirect(page + (on ? "?notice=activated" : "?notice=deactivated"));
            }
            if (verb == "rename") {
                const std::string name = r.Form("name");
                // Checked here although the form limits the length too, since a request need not
                // come from the form.
                if (auto problem = NameProblem(name))
                    return ErrorPage(&s, 400, "Название не принято", *problem);
                if (auto done = backend_.Rename(id, name); !done)
                    return ErrorPage(&s, 502, "Не удалось переименовать цель", done.error().message);
                return HttpResponse::Redirect(page + "?notice=renamed");
            }
            if (verb == "delete") {
                // Without the field that DeletePage adds, the user is taken to that page, so a
                // single POST from elsewhere does not delete.
                if (r.Form("confirm") != "yes") return HttpResponse::Redirect(page + "/delete");
                if (auto done = backend_.Delete(id); !done)
                    return ErrorPage(&s, 502, "Не удалось удалить цель", done.error().message);
                // Leads to the list, since the target's own page has nothing left to show.
                return HttpResponse::Redirect("/targets?notice=deleted");
            }
        }
    }
    return ErrorPage(&s, 404, "Действие не найдено", "Такого действия нет.");
}

// Joins two sources: the account counts come from AccountSummary, while the list size and the
// recognition totals are computed from the stored targets. If the first fails, its cards are left
// out and an error line explains why; the others still appear.
HttpResponse Dashboard::SummaryPage(const HttpRequest& r, const Session& s) {
    std::string body = "<h1>Сводка</h1>" + NoticeBox(r);
    auto account = backend_.AccountSummary();
    const std::vector<VtTargetSummary> targets = backend_.Targets();
    int64_t total = 0, month = 0;
    for (const auto& t : targets) {
        total += t.total_recos;
        month += t.current_month_recos;
    }
    auto card = [](std::string_view label, std::string value, std::string_view id) {
        // value goes in as markup, so the caller escapes text from outside, such as the database
        // name.
        return fmt::format(
            "<div class=\"card\" id=\"{}\"><div class=\"label\">{}</div><div class=\"value\">{}</div></div>",
            id, Escape(label), value);
    };
    body += "<div class=\"cards\">";
    if (account) {
        body +=
            card("База данных", Escape(account->name.empty() ? "без названия" : account->name), "db-name");
        body += card("Активные цели", Grouped(account->active_images), "db-active");
        body += card("Неактивные", Grouped(account->inactive_images), "db-inactive");
        body += card("С ошибкой", Grouped(account->failed_images), "db-failed");
    }
    body += card("Целей в списке", Grouped(static_cast<int64_t>(targets.size())), "list-size");
    body += card("Распознаваний всего", Grouped(total), "recos-total");
    body += card("За этот месяц", Grouped(month), "recos-month");
    body += "</div>";
    if (!account)
        body += fmt::format("<p class=\"error\" role=\"alert\">Сводка базы недоступна: {}</p>",
                            Escape(account.error().message));
    const JobState job = backend_.Job();
    // Once a job has been started an empty list may be its result, so the hint is limited to the
    // time before the first one.
    if (targets.empty() && job.kind == JobState::Kind::None)
        body += "<p>Список целей ещё не загружен. Нажмите «Обновить список целей».</p>";
    body += "<h2>Действия</h2><div class=\"actions\">";
    body += ActionButton(s, "/jobs/refresh", "Обновить список целей");
    body += ActionButton(s, "/jobs/statistics", "Сохранить статистику", "button primary");
    body += "<a class=\"button\" href=\"/csv/by-date.csv\" download>CSV по датам</a>";
    body += "<a class=\"button\" href=\"/csv/by-target.csv\" download>CSV по целям</a></div>";
    body += ProgressBlock(job);
    HttpResponse res;
    res.body = Frame(&s, "Сводка", "summary", body);
    return res;
}

// Filters and sorts the list, counts the pages, then cuts out one. The stored list is read once,
// so the count and the rows agree.
HttpResponse Dashboard::TargetsPage(const HttpRequest& r, const Session& s) {
    const TableQuery t = TableQuery::From(r);
    const std::vector<VtTargetSummary> rows = Select(backend_.Targets(), t);
    // Rounds up and gives one page even for no rows; pageSize must not be 0. At 50 per page, 101
    // rows give 150 / 50 = 3.
    const size_t pages = std::max<size_t>(1, (rows.size() + options_.pageSize - 1) / options_.pageSize);
    // A page past the end, for instance from an old link to a longer list, shows the last one.
    const size_t page = std::min(t.page, pages);

    std::string body = "<h1>Цели</h1>" + NoticeBox(r);
    auto option = [](std::string_view value, std::string_view label, std::string_view current) {
        return fmt::format("<option value=\"{}\"{}>{}</option>", value, value == current ? " selected" : "",
                           label);
    };
    // Hidden fields carry the order but not the page, so a new search starts on page 1.
    body += fmt::format(
        "<form class=\"filters\" method=\"get\" action=\"/targets\" role=\"search\">"
        "<input type=\"search\" name=\"q\" value=\"{}\" placeholder=\"Название или идентификатор\" "
        "aria-label=\"Поиск\">"
        "<select name=\"status\" aria-label=\"Статус\">{}{}{}{}</select>"
        "<select name=\"active\" aria-label=\"Активность\">{}{}{}</select>{}{}"
        "<button type=\"submit\" class=\"button\">Найти</button></form>",
        Escape(t.q), option("", "Любой статус", t.status), option("success", "готова", t.status),
        option("processing", "обрабатывается", t.status), option("failed", "ошибка", t.status),
        option("", "Все", t.active), option("yes", "Активные", t.active),
        option("no", "Неактивные", t.active), Hidden("sort", t.sort),
        t.descending ? Hidden("dir", "desc") : std::string());

    // The table is the list as last read from the service; reading it again is a job of its own.
    body += "<div class=\"actions\">" +
            ActionButton(s, "/jobs/refresh", "Обновить список целей", "button small") + "</div>";
    body += fmt::format("<p class=\"muted\" id=\"found\">Найдено: {}</p>",
                        Grouped(static_cast<int64_t>(rows.size())));
    // A click on the current column turns its direction round; another column starts ascending.
    // Both lead to page 1, as the old page number means little in a new order.
    auto header = [&](std::string_view key, std::string_view label, std::string_view cls = {}) {
        const bool current = t.sort == key;
        const bool nextDesc = current ? !t.descending : false;
        std::string arrow = current ? (t.descending ? " ▼" : " ▲") : "";
        return fmt::format(
            "<th class=\"{}\"{}><a href=\"{}\">{}{}</a></th>", cls,
            current ? (t.descending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"") : "",
            Escape(t.Link(key, nextDesc, 1)), Escape(label), arrow);
    };
    body += "<div class=\"table-wrap\"><table class=\"targets\"><thead><tr>";
    body += header("name", "Название") + header("status", "Статус") + header("rating", "Рейтинг", "num") +
            header("active", "Активна") + header("date", "Загружена") + header("total", "Всего", "num") +
            header("month", "За месяц", "num");
    body += "</tr></thead><tbody>";
    // On page 3 of 101 rows at 50 per page, from is 100 and to is cut from 150 to 101, which
    // leaves one row.
    const size_t from = (page - 1) * options_.pageSize;
    const size_t to = std::min(rows.size(), from + options_.pageSize);
    for (size_t i = from; i < to; ++i) {
        const VtTargetSummary& row = rows[i];
        // A target without a name is shown by its id, so the link still has text, and a negative
        // rating is shown as a dash. Pictures load lazily, as each may cost a call to the content
        // server.
        body += fmt::format(
            "<tr><td><img class=\"thumb\" src=\"/targets/{}/thumbnail.jpg\" alt=\"\" loading=\"lazy\"><a "
            "href=\"/targets/{}\">{}</a></td><td>{}</td><td class=\"num\">{}</td><td>{}</td>"
            "<td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td></tr>",
            Escape(row.target_id), Escape(row.target_id),
            Escape(row.target_name.empty() ? row.target_id : row.target_name), StatusBadge(row.status),
            row.tracking_rating < 0 ? "—" : std::to_string(row.tracking_rating),
            row.active_flag ? "да" : "нет", Escape(row.upload_date), Grouped(row.total_recos),
            Grouped(row.current_month_recos));
    }
    if (rows.empty()) body += "<tr><td colspan=\"7\" class=\"muted\">Нет целей</td></tr>";
    body += "</tbody></table></div>";
    if (pages > 1) {
        body += "<nav class=\"pager\" aria-label=\"Страницы\">";
        if (page > 1)
            body += fmt::format("<a class=\"button\" href=\"{}\" rel=\"prev\">← Назад</a>",
                                Escape(t.Link(t.sort, t.descending, page - 1)));
        body += fmt::format("<span>Страница {} из {}</span>", page, pages);
        if (page < pages)
            body += fmt::format("<a class=\"button\" href=\"{}\" rel=\"next\">Вперёд →</a>",
                                Escape(t.Link(t.sort, t.descending, page + 1)));
        body += "</nav>";
    }
    HttpResponse res;
    res.body = Frame(&s, "Цели", "targets", body);
    return res;
}

// Loads the target first, since the rest needs it, then adds picture, facts, chart, content and
// forms. A failed history or content read leaves a message in its own section instead of failing
// the page.
HttpResponse Dashboard::TargetPage(const HttpRequest& r, const Session& s, const std::string& id) {
    auto target = backend_.Target(id);
    if (!target && target.error().code == ErrorCode::NotFound)
        return ErrorPage(&s, 404, "Цель не найдена",
                         // The service's own words say the same, and are written for the command line.
                         "В облачной базе нет цели " + id + ": её могли удалить.");
    if (!target) return ErrorPage(&s, 502, "Цель недоступна", target.error().message);
    const VtTargetSummary& t = *target;
    std::string body = fmt::format("<p class=\"crumbs\"><a href=\"/targets\">Цели</a> / {}</p><h1>{}</h1>",
                                   Escape(t.target_name), Escape(t.target_name));
    body += NoticeBox(r);
    // Fills the cache, so the thumbnail and preview requests the browser sends for this page can
    // be answered without fetching again.
    const TargetExtras extras = Extras(id, t.target_name, true);
    if (extras.thumbnail)
        body += fmt::format(
            "<img class=\"target-picture\" src=\"/targets/{}/thumbnail.jpg\" alt=\"Картинка цели\">",
            Escape(id));
    body += "<dl class=\"facts\">";
    // value is inserted as markup, which lets a badge through; plain text has to be escaped by the
    // caller.
    auto fact = [&](std::string_view label, const std::string& value) {
        body += fmt::format("<dt>{}</dt><dd>{}</dd>", Escape(label), value);
    };
    fact("Идентификатор", "<code>" + Escape(t.target_id) + "</code>");
    fact("Статус", StatusBadge(t.status));
    fact("Активна", t.active_flag ? "да" : "нет");
    fact("Рейтинг отслеживания", t.tracking_rating < 0 ? "—" : std::to_string(t.tracking_rating));
    fact("Загружена", Escape(t.upload_date));
    fact("Распознаваний всего", Grouped(t.total_recos));
    fact("За этот месяц", Grouped(t.current_month_recos));
    fact("За прошлый месяц", Grouped(t.previous_month_recos));
    body += "</dl>";

    // The chart's range: days back from today; the links keep working without JavaScript.
    int days = 30;
    // An unknown or missing range leaves 30. These numbers have to equal those in the list of
    // links below, which marks the current link by comparing them; 0 stands for the whole history.
    const std::string range = r.Query("range");
    if (range == "7")
        days = 7;
    else if (range == "90")
        days = 90;
    else if (range == "365")
        days = 365;
    else if (range == "all")
        days = 0;
    body += "<h2>Распознавания по дням</h2><nav class=\"ranges\" aria-label=\"Период\">";
    for (auto [key, label, value] : {std::tuple{"7", "7 дней", 7},
                                     {"30", "30 дней", 30},
                                     {"90", "90 дней", 90},
                                     {"365", "Год", 365},
                                     {"all", "Всё время", 0}}) {
        body += fmt::format("<a href=\"/targets/{}?range={}\" class=\"range{}\"{}>{}</a>", Escape(id), key,
                            value == days ? " current" : "", value == days ? " aria-current=\"true\"" : "",
                            label);
    }
    body += "</nav>";
    auto history = backend_.History(id);
    if (!history) {
        body += fmt::format("<p class=\"error\">{}</p>", Escape(history.error().message));
    } else {
        // The saved totals become daily growth before the range is cut. Cutting first would take
        // away the earlier total against which the first day shown is measured.
        body += "<figure class=\"chart-box\">" +
                RecoChartSvg(WithinDays(DailyFromTotals(*history), Today(), days));
        body += fmt::format(
            "<figcaption>Прирост общего числа распознаваний между сохранениями статистики; "
            "сохранений: {}</figcaption></figure>",
            history->size());
    }

    body += "<h2>Контент</h2>";
    if (extras.preview)
        body += fmt::format(
            "<figure class=\"preview-box\"><img class=\"preview\" id=\"preview\" "
            "src=\"/targets/{}/preview.png\" "
            "alt=\"Предпросмотр конструкции над картинкой цели\"><figcaption>Так конструкция выглядит над "
            "картинкой цели (слайд-шоу на первом кадре; картинки, которых нет на сервере контента, — "
            "рамками)</figcaption></figure>",
            Escape(id));
    // Already HTML, from ContentListHtml or MissingStep, so it is not escaped again.
    body += extras.contentHtml;

    body += "<h2>Действия</h2><div class=\"actions\">";
    // The button sends the opposite of the present state in the field that Change reads.
    body += ActionButton(s, "/targets/" + id + "/active", t.active_flag ? "Выключить" : "Включить", "button",
                         Hidden("active", t.active_flag ? "0" : "1"));
    body +=
        fmt::format("<a class=\"button danger\" href=\"/targets/{}/delete\">Удалить…</a></div>", Escape(id));
    // maxlength spares a round trip for long names; NameProblem, called by Change, still decides.
    body += fmt::format(
        "<form method=\"post\" action=\"/targets/{}/rename\" class=\"rename\">{}<label for=\"name\">Новое "
        "название</label><input id=\"name\" name=\"name\" maxlength=\"64\" required value=\"{}\"><button "
        "type=\"submit\" class=\"button\">Переименовать</button></form>",
        Escape(id), CsrfField(s), Escape(t.target_name));
    if (t.status != "success")
        body += "<p class=\"muted\">Пока цель обрабатывается, служба не даёт её изменить.</p>";
    HttpResponse res;
    res.body = Frame(&s, t.target_name, "targets", body);
    return res;
}

// Asks for confirmation without reading the target from the service: the name comes from the
// stored list, and the id stands in when the target is not listed. The hidden confirm field is
// what Change needs to go ahead.
HttpResponse Dashboard::DeletePage(const Session& s, const std::string& id) {
    std::string name = id;
    for (const auto& t : backend_.Targets())
        if (t.target_id == id) name = t.target_name;
    std::string body = fmt::format(
        "<section class=\"confirm\"><h1>Удалить цель?</h1><p>Цель «{}» (<code>{}</code>) будет удалена из "
        "облачной "
        "базы без возможности восстановления.</p><div class=\"actions\">{}<a class=\"button\" "
        "href=\"/targets/{}\">Отмена</a></div></section>",
        Escape(name), Escape(id),
        ActionButton(s, "/targets/" + id + "/delete", "Удалить навсегда", "button danger",
                     Hidden("confirm", "yes")),
        Escape(id));
    HttpResponse res;
    res.body = Frame(&s, "Удаление цели", "targets", body);
    return res;
}

HttpResponse Dashboard::JobPage(const Session& s) {
    const JobState job = backend_.Job();
    std::string body = "<h1>Фоновые задачи</h1>" + ProgressBlock(job);
    body +=
        "<div class=\"actions\"><a class=\"button\" href=\"/\">К сводке</a><a class=\"button\" "
        "href=\"/targets\">К целям</a></div>";
    // Without JavaScript the page reloads itself while the job runs.
    std::string head = job.running ? "<noscript><meta http-equiv=\"refresh\" content=\"2\"></noscript>" : "";
    HttpResponse res;
    res.body = Frame(&s, "Задачи", "jobs", body, head);
    return res;
}

// Writes the JSON by hand. fmt prints a bool as true or false, which are JSON literals, and a
// doubled brace in the format stands for one in the output.
HttpResponse Dashboard::JobJson() {
    const JobState job = backend_.Job();
    std::string outcome;
    for (char c : job.outcome) {
        // A quote or backslash gets a backslash in front, so a"b becomes a\"b. Control characters,
        // which JSON does not allow raw inside a string, are dropped; UTF-8 bytes pass unchanged.
        if (c == '"' || c == '\\') outcome += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) outcome += c;
    }
    HttpResponse res;
    res.contentType = "application/json";
    res.body = fmt::format("{{\"running\":{},\"done\":{},\"total\":{},\"failed\":{},\"outcome\":\"{}\"}}",
                           job.running, job.done, job.total, job.failed, outcome);
    return res;
}

HttpResponse Dashboard::CsvDownload(const Session& s, CsvKind kind) {
    auto csv = backend_.Csv(kind);
    if (!csv) return ErrorPage(&s, 404, "CSV недоступен", csv.error().message);
    HttpResponse res;
    res.contentType = "text/csv; charset=utf-8";
    res.body = std::move(csv->text);
    // The file name comes from the database name: only its ASCII letters and digits go into the header.
    std::string safe;
    // Works byte by byte: "my db.csv" becomes "my_db.csv", and a two-byte Cyrillic letter becomes
    // two underscores. Quotes and line breaks are replaced as well, so the name cannot end the
    // header value.
    for (char c : csv->fileName)
        safe +=
            std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_' ? c : '_';
    res.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + safe + "\"");
    return res;
}

// A null session means nobody is signed in: the button then leads to the sign-in page, and Frame
// leaves out the menu. Title and text are escaped here, so callers pass plain text.
HttpResponse Dashboard::ErrorPage(const Session* s, int status, std::string_view title,
                                  std::string_view text) {
    HttpResponse res;
    res.status = status;
    std::string back = s != nullptr ? "<a class=\"button\" href=\"/targets\">К списку целей</a>"
                                    : "<a class=\"button\" href=\"/login\">Ко входу</a>";
    res.body = Frame(
        s, title, "",
        fmt::format(
            "<section class=\"problem\"><h1>{}</h1><p class=\"error\" role=\"alert\">{}</p>{}</section>",
            Escape(title), Escape(text), back));
    return res;
}

// Wraps a page in the shared header and menu. The title and the login are escaped here, while body
// and head go in as markup, so their builders must have escaped them. active is compared with the
// menu keys; an empty one marks no item.
std::string Dashboard::Frame(const Session* s, std::string_view title, std::string_view active,
                             const std::string& body, std::string_view head) const {
    std::string nav;
    if (s != nullptr) {
        auto item = [&](std::string_view key, std::string_view href, std::string_view label) {
            return fmt::format("<a href=\"{}\"{}>{}</a>", href,
                               key == active ? " class=\"current\" aria-current=\"page\"" : "", label);
        };
        nav = "<nav class=\"main\">" + item("summary", "/", "Сводка") + item("targets", "/targets", "Цели") +
              item("jobs", "/jobs", "Задачи") + "</nav>";
        // Sign-out is a form rather than a link, because Change accepts it as a POST with the
        // session's token.
        nav += fmt::format("<div class=\"who\"><span>{}</span>{}</div>", Escape(s->login),
                           ActionButton(*s, "/logout", "Выйти", "button small"));
    }
    return fmt::format(
        "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\"><title>{} · arcon</title><link rel=\"stylesheet\" "
        "href=\"/static/style.css\"><script src=\"/static/app.js\" defer></script>{}</head><body><header><a "
        "class=\"brand\" "
        "href=\"/\">arcon <span>панель управления</span></a>{}</header><main>{}</main></body></html>",
        Escape(title), head, nav, body);
}

}  // namespace arcon::dashboard
