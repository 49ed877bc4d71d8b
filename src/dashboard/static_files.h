#pragma once

#include <optional>
#include <string_view>

namespace arcon::dashboard {

struct StaticFile {
    std::string_view contentType;
    std::string_view body;
};

// The style sheet and the script of the pages, built into arcon so that nothing is fetched from
// elsewhere; none for any other path.
std::optional<StaticFile> FindStaticFile(std::string_view path);

}  // namespace arcon::dashboard
