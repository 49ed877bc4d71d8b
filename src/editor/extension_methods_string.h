#pragma once

#include <string>

namespace arcon::editor {

// String builder helpers.
struct ExtensionMethods_String {
    // Empties the builder, keeping its storage for reuse.
    static void Clear(std::string& instance) { instance.clear(); }
};

}  // namespace arcon::editor
