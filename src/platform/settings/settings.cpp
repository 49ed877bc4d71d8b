/*
 * Builds the program's settings from an optional JSON file and the environment. One table, kSpecs,
 * gives each setting its two names, its kind and its target member, and both sources go through
 * Apply, so they obey the same checks. Load reads the file first, lets environment variables
 * override it, and then checks that keys come in pairs. The remaining functions validate addresses
 * and choose default addresses and folders.
 */
#include "platform/settings/settings.h"

#include <charconv>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/file_system.h"
#include "platform/json/value.h"
#include "platform/settings/password_hash.h"

extern char** environ;

namespace arcon::settings {

namespace {

enum class Kind { Text, Secret, Key, Address, List, Number, Hash };

// `kind` and `field` must agree: List needs a vector member, Number an int64_t member and the
// other kinds a string member. Apply picks the member type by kind, and std::get throws on a
// mismatch. `min` matters for Number only.
struct Spec {
    std::string_view env;
    std::string_view key;
    Kind kind;
    std::variant<std::string Settings::*, std::vector<std::string> Settings::*, int64_t Settings::*> field;
    int64_t min = 0;
};

// A new setting needs one row here, and then both sources accept it. The first name must start
// with ARCON_, or ProcessEnvironment will not pass the variable on.
const Spec kSpecs[] = {
    {"ARCON_VWS_URL", "vws_url", Kind::Address, &Settings::vwsUrl},
    {"ARCON_VWS_ACCESS_KEY", "vws_access_key", Kind::Key, &Settings::vwsAccessKey},
    {"ARCON_VWS_SECRET_KEY", "vws_secret_key", Kind::Key, &Settings::vwsSecretKey},
    {"ARCON_VWQ_URL", "vwq_url", Kind::Address, &Settings::vwqUrl},
    {"ARCON_VWS_CLIENT_ACCESS_KEY", "vws_client_access_key", Kind::Key, &Settings::vwsClientAccessKey},
    {"ARCON_VWS_CLIENT_SECRET_KEY", "vws_client_secret_key", Kind::Key, &Settings::vwsClientSecretKey},
    {"ARCON_CONTENT_URL", "content_url", Kind::Address, &Settings::contentUrl},
    {"ARCON_CONTENT_LOGIN", "content_login", Kind::Text, &Settings::contentLogin},
    {"ARCON_CONTENT_PASSWORD", "content_password", Kind::Secret, &Settings::contentPassword},
    {"ARCON_ADMIN_LOGINS", "admin_logins", Kind::List, &Settings::adminLogins},
    {"ARCON_ADMIN_PASSWORD_HASH", "admin_password_hash", Kind::Hash, &Settings::adminPasswordHash},
    {"ARCON_DATA", "data", Kind::Text, &Settings::dataFolder},
    {"ARCON_EXTERNAL_STORAGE", "external_storage", Kind::Text, &Settings::externalStorage},
    {"ARCON_GALLERY", "gallery", Kind::Text, &Settings::gallery},
    {"ARCON_CONNECT_TIMEOUT", "connect_timeout", Kind::Number, &Settings::connectTimeoutSeconds, 1},
    {"ARCON_LOW_SPEED_TIME", "low_speed_time", Kind::Number, &Settings::lowSpeedTimeSeconds, 1},
    {"ARCON_LOW_SPEED_LIMIT", "low_speed_limit", Kind::Number, &Settings::lowSpeedLimitBytesPerSecond, 0},
    {"ARCON_MAX_ANSWER_BYTES", "max_answer_bytes", Kind::Number, &Settings::maxAnswerBytes, 1},
};

// The kinds for which Load demands that a settings file be closed to other users.
bool IsSecret(Kind k) { return k == Kind::Secret || k == Kind::Key || k == Kind::Hash; }

// Strips spaces and tabs only. The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool IsHex40(std::string_view s) {
    if (s.size() != 40) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Changes ASCII letters only and ignores the locale. The length stays the same, so offsets found
// in the result also fit the original.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Applies one setting from its text; `name` is how the error names it.
Result<void> Apply(Settings& s, const Spec& spec, std::string_view text, const std::string& name) {
    auto bad = [&](std::string_view why) {
        return Fail(ErrorCode::Invalid, "setting " + name + ": " + std::string(why));
    };
    // Read as unsigned, so the bytes of UTF-8 characters, 0x80 and above, pass instead of looking
    // negative where char is signed.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return bad("holds a control character");
    switch (spec.kind) {
        case Kind::Text:
        case Kind::Secret:
            s.*std::get<std::string Settings::*>(spec.field) = std::string(text);
            return {};
        case Kind::Key:
            if (!IsHex40(text)) return bad("must be 40 hexadecimal characters");
            // Stored in lower case, so the same key typed in either case gives the same setting.
            s.*std::get<std::string Settings::*>(spec.field) = Lower(text);
            return {};
        case Kind::Hash:
            // Parsed only as a check; the setting keeps the text itself. The error can be passed
            // on because Parse never repeats its input.
            if (auto h = PasswordHash::Parse(text); !h) return bad(h.error().message);
            s.*std::get<std::string Settings::*>(spec.field) = std::string(text);
            return {};
        case Kind::Address: {
            auto a = ValidateAddress(text);
            if (!a) return bad(a.error().message);
            // Stores the form ValidateAddress returns, which has no trailing slashes, and not the
            // text as given.
            s.*std::get<std::string Settings::*>(spec.field) = std::move(*a);
            return {};
        }
        case Kind::List: {
            std::vector<std::string> items;
            size_t start = 0;
            // Splits at commas, trims each item and drops empty ones, so "a, b,,c" gives a, b and
            // c. The finished list replaces the earlier one, so a list from the environment is not
            // added to that of the file.
            for (;;) {
                size_t end = text.find(',', start);
                std::string_view item = Trim(text.substr(start, end - start));
                if (!item.empty()) items.emplace_back(item);
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
            s.*std::get<std::vector<std::string> Settings::*>(spec.field) = std::move(items);
            return {};
        }
        case Kind::Number: {
            int64_t v = 0;
            std::string_view t = Trim(text);
            auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            // from_chars stops at the first character that does not fit, so the end pointer must
            // reach the end of the text: "30s" is refused. A number too large for int64_t is
            // reported through `ec`.
            if (ec != std::errc() || ptr != t.data() + t.size() || t.empty())
                return bad("must be a whole number, not '" + std::string(text) + "'");
            if (v < spec.min) return bad("must be at least " + std::to_string(spec.min));
            s.*std::get<int64_t Settings::*>(spec.field) = v;
            return {};
        }
    }
    return {};
}

// The text of a settings-file value, for Apply.
Result<std::string> FileValueText(const json::Value& v, const Spec& spec, const std::string& name) {
    auto bad = [&](std::string_view why) {
        return Fail(ErrorCode::Invalid, "setting " + name + ": " + std::string(why));
    };
    // A JSON list is joined with commas and split again by Apply. An item that holds a comma would
    // come back as two logins, so it is refused here. A single text such as "a,b" is accepted as
    // well.
    if (spec.kind == Kind::List && v.IsArray()) {
        std::string joined;
        for (const auto& item : v.AsArray()) {
            if (!item.IsString()) return bad("must be a list of texts");
            if (item.AsString().find(',') != std::string::npos) return bad("a login must not hold a comma");
            if (!joined.empty()) joined.push_back(',');
            joined += item.AsString();
        }
        return joined;
    }
    // A JSON integer becomes text so that Apply can run its usual range check. The quoted form
    // "30" works too, by way of the last line.
    if (spec.kind == Kind::Number && v.IsInt()) return std::to_string(v.AsInt());
    if (!v.IsString()) return bad(spec.kind == Kind::Number ? "must be a whole number" : "must be a text");
    return v.AsString();
}

}  // namespace

// A configured address wins. The public one is used only when HasVwsClientKeys() holds, and an
// empty result means there is no address to use.
std::string Settings::VwqAddress() const {
    if (!vwqUrl.empty()) return vwqUrl;
    if (HasVwsClientKeys()) return std::string(kPublicVwqUrl);
    return {};
}

// The same order as in VwqAddress, but tied to HasVwsKeys().
std::string Settings::VwsAddress() const {
    if (!vwsUrl.empty()) return vwsUrl;
    if (HasVwsKeys()) return std::string(kPublicVwsUrl);
    return {};
}

// Judges the text alone and looks up no names, so another name that resolves to this machine does
// not count as loopback.
bool IsLoopbackHost(std::string_view host) {
    std::string h = Lower(host);
    if (h == "localhost" || h == "[::1]" || h == "::1") return true;
    // 127.0.0.0/8 in dotted decimal.
    int octets = 0;
    size_t pos = 0;
    int first = -1;
    // The test includes pos == size so that a trailing dot yields one more, empty part, which is
    // refused. After a normal last part, pos is size + 1 and the loop ends.
    while (pos <= h.size()) {
        size_t end = h.find('.', pos);
        if (end == std::string::npos) end = h.size();
        std::string_view part(h.data() + pos, end - pos);
        int v = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // Each part must be a complete number of at most three characters. In "127.0.0.1.test" the
        // fifth part fails here.
        if (part.empty() || part.size() > 3 || ec != std::errc() || ptr != part.data() + part.size() ||
            v > 255)
            return false;
        if (octets == 0) first = v;
        ++octets;
        pos = end + 1;
    }
    // Short forms such as "127.1" have too few parts and are refused, although some resolvers
    // accept them.
    return octets == 4 && first == 127;
}

// Checks an address and returns it without trailing slashes, otherwise as written. The error texts
// are fixed and do not repeat the address, which might hold a password.
Result<std::string> ValidateAddress(std::string_view address) {
    auto bad = [](std::string_view why) { return Fail(ErrorCode::Invalid, std::string(why)); };
    for (unsigned char c : address)
        if (c <= 0x20 || c >= 0x7F) return bad("an address must not hold spaces or characters outside ASCII");
    std::string lower = Lower(address);
    bool https = lower.starts_with("https://");
    bool http = lower.starts_with("http://");
    if (!https && !http) return bad("must be an https address (http only for a loopback host)");
    std::string_view rest = address.substr(https ? 8 : 7);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Only the part before the first slash is searched, so an '@' in the path is allowed.
    if (authority.find('@') != std::string_view::npos)
        return bad("an address must not hold a user name or password");
    if (path.find_first_of("?#") != std::string_view::npos)
        return bad("an address must not hold a query or fragment");
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host contains colons itself, so the port is looked for only after the bracket:
    // "[::1]:8080" splits into "[::1]" and "8080". Anything but a colon after the bracket is an
    // error.
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return bad("bad host in address");
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return bad("bad host in address");
            port = after.substr(1);
        }
    } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) return bad("bad port in address");
    }
    if (host.empty() || host == "[]") return bad("an address needs a host");
    if (!port.empty()) {
        int p = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
        // The whole port must be a number from 1 to 65535. For "host:80:90" the port text is
        // "80:90", which stops at the second colon and fails.
        if (ec != std::errc() || ptr != port.data() + port.size() || p < 1 || p > 65535)
            return bad("bad port in address");
    }
    // This has to follow the split, since the loopback test needs the host without its port.
    if (http && !IsLoopbackHost(host))
        return bad("plain http is allowed for a loopback host only (127.0.0.1, [::1], localhost); use https");
    std::string out(address);
    while (out.size() > (https ? 8u : 7u) && out.back() == '/') out.pop_back();
    return out;
}

Environment ProcessEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Split at the first '=', because a value may hold more of them: "ARCON_DATA=a=b" has the
        // value "a=b".
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = entry.substr(0, eq);
        // Only variables that this code can use are copied; the rest of the process environment
        // stays out of the result.
        if (name.starts_with("ARCON_") || name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" ||
            name == "HOME")
            env.emplace(std::string(name), std::string(entry.substr(eq + 1)));
    }
    return env;
}

// An empty variable counts as unset. With neither variable the result is an empty path, which Load
// takes as no file at all.
std::filesystem::path DefaultSettingsFile(const Environment& environment) {
    if (auto it = environment.find("XDG_CONFIG_HOME"); it != environment.end() && !it->second.empty())
        return std::filesystem::path(it->second) / "arcon" / "settings.json";
    if (auto it = environment.find("HOME"); it != environment.end() && !it->second.empty())
        return std::filesystem::path(it->second) / ".config" / "arcon" / "settings.json";
    return {};
}

std::filesystem::path DefaultDataFolder(const Environment& environment) {
    // A relative XDG_DATA_HOME is invalid by its specification and is ignored.
    if (auto it = environment.find("XDG_DATA_HOME");
        it != environment.end() && !it->second.empty() && it->second.front() == '/')
        return std::filesystem::path(it->second) / "arcon";
    if (auto it = environment.find("HOME"); it != environment.end() && !it->second.empty())
        return std::filesystem::path(it->second) / ".local" / "share" / "arcon";
    // With no usable variable the folder is relative, so it depends on the working directory.
    return "arcon-data";
}

// Stops at the first error and returns no partial settings.
Result<Settings> Load(const LoadOptions& options) {
    Settings s;
    std::filesystem::path file =
        options.configFile ? *options.configFile : DefaultSettingsFile(options.environment);
    // A file named by the caller must be readable, and a missing one is an error. The default file
    // is optional and is skipped when it does not exist.
    if (!file.empty() && (options.configFile || fs::Exists(file))) {
        const std::string where = file.string();
        auto text = fs::ReadText(file);
        if (!text) return Fail(text.error().code, "settings file " + where + ": " + text.error().message);
        auto doc = json::Parse(*text);
        if (!doc) return Fail(ErrorCode::Invalid, "settings file " + where + ": " + doc.error().message);
        if (!doc->IsObject())
            return Fail(ErrorCode::Invalid, "settings file " + where + ": not a JSON object");
        // This first pass only checks the keys and looks for secrets, so the permission test comes
        // before any value is applied. An empty text does not count as a secret.
        bool holdsSecret = false;
        for (const auto& [key, value] : doc->AsObject()) {
            const Spec* spec = nullptr;
            for (const auto& sp : kSpecs)
                if (sp.key == key) spec = &sp;
            if (!spec)
                return Fail(
                    ErrorCode::Invalid,
                    std::string("settings file ").append(where).append(": unknown setting '").append(key) +
                        "'");
            if (IsSecret(spec->kind) && !(value.IsString() && value.AsString().empty())) holdsSecret = true;
        }
        if (holdsSecret) {
            struct stat st {};
            // The octal mask 077 covers all rights of the group and of others. Mode 0640 leaves
            // 040 and is refused; 0600 leaves 0 and passes.
            if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
                return Fail(ErrorCode::Refused,
                            "settings file " + where +
                                " holds a secret and other users may read it; run: chmod 600 " + where);
        }
        for (const auto& [key, value] : doc->AsObject()) {
            const Spec* spec = nullptr;
            for (const auto& sp : kSpecs)
                if (sp.key == key) spec = &sp;
            // `spec` cannot be null here, because the first pass already returned on an unknown
            // key.
            const std::string name = std::string(spec->key) + " in " + where;
            auto t = FileValueText(value, *spec, name);
            if (!t) return std::unexpected(std::move(t.error()));
            if (auto r = Apply(s, *spec, *t, name); !r) return std::unexpected(std::move(r.error()));
        }
        // Set only when a file was really read.
        s.file = file;
    }
    // Runs after the file so that the environment wins. An empty variable is skipped as unset, so
    // it cannot clear a value from the file.
    for (const auto& spec : kSpecs) {
        auto it = options.environment.find(spec.env);
        if (it == options.environment.end() || it->second.empty()) continue;
        if (auto r = Apply(s, spec, it->second, std::string(spec.env)); !r)
            return std::unexpected(std::move(r.error()));
    }
    // Tested after both sources, because one key may come from the file and its partner from the
    // environment. The comparison is true when exactly one of the two is empty; having both or
    // neither is fine.
    if (s.vwsAccessKey.empty() != s.vwsSecretKey.empty())
        return Fail(ErrorCode::Invalid,
                    s.vwsAccessKey.empty()
                        ? "setting ARCON_VWS_ACCESS_KEY: missing while ARCON_VWS_SECRET_KEY is set"
                        : "setting ARCON_VWS_SECRET_KEY: missing while ARCON_VWS_ACCESS_KEY is set");
    if (s.vwsClientAccessKey.empty() != s.vwsClientSecretKey.empty())
        return Fail(
            ErrorCode::Invalid,
            s.vwsClientAccessKey.empty()
                ? "setting ARCON_VWS_CLIENT_ACCESS_KEY: missing while ARCON_VWS_CLIENT_SECRET_KEY is set"
                : "setting ARCON_VWS_CLIENT_SECRET_KEY: missing while ARCON_VWS_CLIENT_ACCESS_KEY is set");
    return s;
}

}  // namespace arcon::settings
