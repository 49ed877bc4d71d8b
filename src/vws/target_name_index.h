#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/file_system.h"
#include "vws/vws_client.h"

namespace arcon::vws {

// The names of the targets of one VWS database by id, kept in the data folder so that a name check
// before a publish costs one listing plus a summary for each id not seen before.
class TargetNameIndex {
public:
    static constexpr const char* kFileName = "VuforiaTargetNames.json";

    struct Entry {
        std::string id;
        std::string name;

        template <typename V>
        void VisitFields(V& v) {
            v("id", id);
            v("name", name);
        }
    };

    // Told n and N while the summaries of new ids are fetched, once the refresh has taken a second (or
    // the span given to Refresh).
    using Progress = std::function<void(size_t done, size_t total)>;
    static constexpr std::chrono::milliseconds kProgressAfter{1000};

    // <data folder>/VuforiaTargetNames.json.
    static fs::Path DefaultFile();

    // The index of the database at the client's endpoint: the stored one when it was made for that
    // database (address and access key), else an empty one. A broken file counts as empty.
    static TargetNameIndex Load(const fs::Path& file, const VwsEndpoint& endpoint);

    // Lists the targets, forgets ids no longer listed and fetches the names of new ones; then stores the
    // index (whole or not at all). On an error the file is left as it was.
    VwsResult<void> Refresh(VwsClient& client, const Progress& progress = {},
                            std::chrono::milliseconds progressAfter = kProgressAfter);
    Result<void> Store() const;

    // The stored name equal to `name` in lower case (the tool's duplicate check), if there is one.
    std::optional<std::string> FindName(std::string_view name) const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    fs::Path file_;
    std::string database_;
    std::vector<Entry> entries_;
};

// Lower case of ASCII letters and of the Cyrillic capitals (UTF-8), the letters target names are
// written in.
std::string LoweredName(std::string_view text);

}  // namespace arcon::vws
