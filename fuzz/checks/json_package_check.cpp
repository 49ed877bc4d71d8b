// The JSON reader into the flat content package: reading fails with a message, or gives a package whose
// written form (UTF-8 or pure ASCII) reads back to the same package.
#include <string_view>

#include "checks/fuzz_checks.h"
#include "content/content_constructor.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"

namespace arcon::fuzz {
std::string CheckJsonPackage(Input input) {
    using Package = content::ContentConstructor::ContentPackage;
    std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    auto package = json::Read<Package>(text);
    if (!package) return package.error().message.empty() ? "a reading error without a message" : "";
    for (bool ascii : {false, true}) {
        const std::string written = ascii ? json::WriteAscii(*package) : json::Write(*package);
        auto again = json::Read<Package>(written);
        if (!again) return "the written package does not read back: " + again.error().message;
        if (!SameJson(ascii ? json::WriteAscii(*again) : json::Write(*again), written))
            return "the package read back is not the one written";
        if (ascii)
            for (char c : written)
                if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
                    return "the ASCII form holds a character outside printable ASCII";
    }
    return {};
}

}  // namespace arcon::fuzz
