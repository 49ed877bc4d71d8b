/*
 * Copies three texts of one record into their labels as they stand; a label that is not set is
 * skipped.
 */
#include "server/target_info.h"

#include "platform/ui/label.h"

namespace arcon::server {

void TargetInfo::InterpretTargetinfo(const DatabaseAccesor::TovraTargetInfo& targetinfo) {
    if (dateValue) dateValue->text = targetinfo.created_at;
    if (nameValue) nameValue->text = targetinfo.name;
    if (updateValue) updateValue->text = targetinfo.updated_at;
}

}  // namespace arcon::server
