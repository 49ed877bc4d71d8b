/*
 * Builds the JSON body of a target update as text, piece by piece, leaving out the name, image and
 * metadata that are not given. Width and active flag are always written, so the commas around the
 * optional parts come out right in each combination.
 */
#include "vws/target_update_body.h"

#include "platform/json/writer.h"

namespace arcon::vws {
namespace {

// The quoted form without its quotes: the string contents.
void AppendContents(std::string& out, std::string_view text) {
    std::string quoted;
    json::Writer::AppendQuoted(quoted, text, json::Escaping::Ascii);
    // Drops the first and last character, the quotes: for ab the quoted form has 4 characters, and
    // 2 are taken from index 1.
    out.append(quoted, 1, quoted.size() - 2);
}

}  // namespace

std::string FormatWidth(float width) {
    json::Writer w;
    w.Float(width);
    return w.Take();
}

std::string BuildTargetUpdateBody(const std::optional<std::string>& targetName, float width,
                                  const std::optional<std::string>& imageBase64, bool active,
                                  const std::optional<std::string>& metaData) {
    std::string body = "{";
    if (targetName) {
        body += "\"name\":\"";
        AppendContents(body, *targetName);
        body += "\",";
    }
    body += "\"width\":";
    body += FormatWidth(width);
    if (imageBase64) {
        // Makes room at once for the image, by far the longest part as a rule, instead of growing
        // the string step by step.
        body.reserve(body.size() + imageBase64->size() + 96);
        body += ",\"image\":\"";
        // The Base64 alphabet has no character that JSON must escape, so the image goes in as it
        // is.
        body += *imageBase64;
        body += "\",\"active_flag\":";
    } else {
        body += ",\"active_flag\":";
    }
    body += active ? "true" : "false";
    if (metaData) {
        body += ",\"application_metadata\":\"";
        AppendContents(body, *metaData);
        body += "\"}";
    } else {
        body += "}";
    }
    return body;
}

}  // namespace arcon::vws
