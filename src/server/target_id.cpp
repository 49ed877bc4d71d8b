/*
 * Hands the answer text to the generic JSON reader with this struct as target.
 */
#include "server/target_id.h"

#include "platform/json/reader.h"

namespace arcon::server {

Result<targetId> targetId::CreateFromJSON(std::string_view jsonString) {
    return json::Read<targetId>(jsonString);
}

}  // namespace arcon::server
