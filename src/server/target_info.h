#pragma once

#include <memory>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "server/database_accesor.h"

namespace arcon::graphics {
class Sprite;
}
namespace arcon::ui {
class Label;
}

namespace arcon::server {

// Shows one target record: its creation time, name and time of the last change.
class TargetInfo : public engine::Component {
public:
    engine::Handle<ui::Label> dateValue;
    engine::Handle<ui::Label> nameValue;
    engine::Handle<ui::Label> updateValue;
    std::shared_ptr<graphics::Sprite> targetImage;  // set by the layout; not shown by any operation

    // Sets the three labels to created_at, name and updated_at, each as the text stands.
    void InterpretTargetinfo(const DatabaseAccesor::TovraTargetInfo& targetinfo);

    const std::string& TargetId() const { return targetId_; }
    void SetTargetId(std::string targetId) { targetId_ = std::move(targetId); }

private:
    std::string targetId_;
};

}  // namespace arcon::server
