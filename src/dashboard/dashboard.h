#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dashboard/dashboard_backend.h"
#include "dashboard/http_message.h"
#include "dashboard/session_store.h"
#include "platform/clock/clock.h"
#include "platform/settings/password_hash.h"

namespace arcon::dashboard {

struct DashboardOptions {
    // The accepted administrator logins (empty ones are ignored) and the password hash (PasswordHash
    // text form). No logins or an unreadable hash refuse everyone.
    std::vector<std::string> adminLogins;
    std::string adminPasswordHash;
    // Cookies get the Secure attribute: the dashboard is served over TLS.
    bool secureCookies = false;
    // Rows of the targets table per page.
    size_t pageSize = 50;
};

// The dashboard's pages and actions: sign-in and sessions, the summary, the targets table, one target's
// page with its chart, and the changes, each of which needs the session's CSRF token. The pages are
// plain HTML forms and links, so they read and work without JavaScript.
class Dashboard {
public:
    static constexpr std::string_view kSessionCookie = "arcon_session";
    static constexpr std::string_view kLoginCookie = "arcon_login";
    static constexpr std::string_view kWrongLoginText = "Неправильный логин или пароль";

    Dashboard(DashboardBackend& backend, const clock::Clock& clock, DashboardOptions options);

    HttpResponse Handle(const HttpRequest& request);

    SessionStore& sessions() { return sessions_; }

private:
    struct Page;

    HttpResponse LoginPage(const HttpRequest& request, std::string_view error, int status = 200);
    HttpResponse SignIn(const HttpRequest& request);
    HttpResponse SignedIn(const HttpRequest& request, const Session& session);
    HttpResponse Change(const HttpRequest& request, const Session& session);

    HttpResponse SummaryPage(const HttpRequest& request, const Session& session);
    HttpResponse TargetsPage(const HttpRequest& request, const Session& session);
    HttpResponse TargetPage(const HttpRequest& request, const Session& session, const std::string& id);
    HttpResponse DeletePage(const Session& session, const std::string& id);
    HttpResponse JobPage(const Session& session);
    HttpResponse JobJson();
    HttpResponse CsvDownload(const Session& session, CsvKind kind);
    HttpResponse ErrorPage(const Session* session, int status, std::string_view title, std::string_view text);

    std::string Frame(const Session* session, std::string_view title, std::string_view active,
                      const std::string& body, std::string_view head = {}) const;
    std::string SessionCookie(std::string_view value, bool clear) const;
    bool PasswordMatches(std::string_view login, std::string_view password) const;
    int32_t Today() const;

    // What the content server and the recognition service tell about one target, kept for a while
    // since finding it takes several requests.
    struct TargetExtras {
        clock::TimePoint read;
        std::optional<std::string> thumbnail;  // JPEG; none where the server has no picture
        std::optional<std::string> preview;    // PNG of the construction; none without a content listing
        std::string contentHtml;               // the decoded package, or the sentence naming the missing step
        bool contentRead = false;
        // A listing is kept; a missing step is tried again on the next visit, as it may have been mended.
        bool contentFound = false;
    };
    TargetExtras Extras(const std::string& id, const std::string& name, bool withContent);
    HttpResponse Thumbnail(const std::string& id);
    HttpResponse Preview(const std::string& id);

    DashboardBackend& backend_;
    const clock::Clock& clock_;
    DashboardOptions options_;
    std::optional<settings::PasswordHash> hash_;
    SessionStore sessions_;
    LoginThrottle throttle_;
    std::mutex extrasMutex_;
    std::map<std::string, TargetExtras, std::less<>> extras_;
};

}  // namespace arcon::dashboard
