/*
 * Keeps target names by id in a JSON file and looks names up without regard to case. Load gives
 * the entries stored for an endpoint, Refresh brings them in line with the service's listing and
 * calls Store, and FindName searches what is in memory without any request. The database text,
 * made from address and access key, decides whether a stored file may be used.
 */
#include "vws/target_name_index.h"

#include <unordered_map>
#include <utility>

#include <fmt/core.h>

#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"

namespace arcon::vws {

namespace {

struct StoredIndex {
    std::string database;
    std::vector<TargetNameIndex::Entry> targets;

    template <typename V>
    void VisitFields(V& v) {
        v("database", database);
        v("targets", targets);
    }
};

// Which database an index belongs to, without the access key in clear.
std::string DatabaseOf(const VwsEndpoint& endpoint) {
    // A change of either the address or the access key gives another text, and Load then starts
    // with an empty index.
    return endpoint.url + " " + crypto::Md5Hex(endpoint.accessKey);
}

}  // namespace

// Works on UTF-8 bytes in place, and the length never changes. Cyrillic capitals start with 0xD0,
// but part of their small letters start with 0xD1: А (D0 90) becomes D0 B0, Р (D0 A0) becomes D1
// 80 and Ё (D0 81) becomes D1 91. Other bytes are kept.
std::string LoweredName(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < out.size()) {
            auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x90 && d <= 0x9F) {  // А..П
                out[i + 1] = static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) {  // Р..Я
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(d - 0x20);
            } else if (d >= 0x80 && d <= 0x8F) {  // Ѐ..Џ
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(d + 0x10);
            }
            // Passes the second byte of the pair, which must not be looked at as a letter of its
            // own.
            ++i;
        }
    }
    return out;
}

fs::Path TargetNameIndex::DefaultFile() { return fs::DataFolder() / kFileName; }

TargetNameIndex TargetNameIndex::Load(const fs::Path& file, const VwsEndpoint& endpoint) {
    TargetNameIndex index;
    index.file_ = file;
    index.database_ = DatabaseOf(endpoint);
    auto text = fs::ReadText(file);
    if (!text) return index;
    auto stored = json::Read<StoredIndex>(*text);
    // Entries of another database are dropped, since their ids say nothing about this one. The
    // index still carries its own database text, so the next Store overwrites the file for this
    // endpoint.
    if (stored && stored->database == index.database_) index.entries_ = std::move(stored->targets);
    return index;
}

VwsResult<void> TargetNameIndex::Refresh(VwsClient& client, const Progress& progress,
                                         std::chrono::milliseconds progressAfter) {
    auto listed = client.ListTargets();
    if (!listed) return std::unexpected(std::move(listed.error()));
    std::unordered_map<std::string, std::string> known;
    for (Entry& e : entries_) known.emplace(std::move(e.id), std::move(e.name));

    size_t missing = 0;
    // Counted beforehand to give the progress calls their total: five listed ids with three known
    // make 2.
    for (const std::string& id : listed->results) missing += known.contains(id) ? 0 : 1;
    // A steady clock, so that a change of the system time neither hides nor hastens the progress
    // calls.
    const auto start = std::chrono::steady_clock::now();
    size_t fetched = 0;
    std::vector<Entry> fresh;
    fresh.reserve(listed->results.size());
    for (const std::string& id : listed->results) {
        if (auto it = known.find(id); it != known.end()) {
            // A known id costs no request; its stored name is carried over.
            fresh.push_back({id, it->second});
            continue;
        }
        auto summary = client.TargetSummary(id);
        // Counted before the result is looked at, so a target deleted meanwhile still moves the
        // progress towards its total.
        ++fetched;
        if (progress && std::chrono::steady_clock::now() - start >= progressAfter) progress(fetched, missing);
        // Deleted since the listing: not a name of the database any more.
        if (!summary && summary.error().IsUnknownTarget()) continue;
        if (!summary) return std::unexpected(std::move(summary.error()));
        fresh.push_back({id, summary->target_name});
    }
    // The new list follows the order of the listing, and ids that are no longer listed are left
    // behind with the old one.
    entries_ = std::move(fresh);
    if (auto r = Store(); !r)
        return std::unexpected(VwsError(r.error().code, "the target name index: " + r.error().message));
    return {};
}

Result<void> TargetNameIndex::Store() const {
    // On a first run the folder may not exist yet.
    if (auto r = fs::CreateFolders(file_.parent_path()); !r) return r;
    StoredIndex stored{database_, entries_};
    return fs::WriteText(file_, json::Write(stored));
}

std::optional<std::string> TargetNameIndex::FindName(std::string_view name) const {
    // Both sides go through LoweredName, but the name is returned in its stored spelling. The
    // first match in entry order wins.
    const std::string wanted = LoweredName(name);
    for (const Entry& e : entries_)
        if (LoweredName(e.name) == wanted) return e.name;
    return std::nullopt;
}

}  // namespace arcon::vws
