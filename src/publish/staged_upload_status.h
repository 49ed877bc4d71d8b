#pragma once

#include "content/new_content_constructor.h"
#include "platform/engine/component.h"
#include "platform/engine/handle.h"
#include "platform/engine/task.h"

namespace arcon::publish {

// The second-generation constructor's staged status: a fixed, timed run of progress texts on the status
// line, ending in a success text with the rating 3 of 5. Nothing is compressed or sent. It sits beside
// the NewContentConstructor whose deceptionDone flag guards it.
class StagedUploadStatus : public engine::Component {
public:
    static constexpr const char* kFinalTextPrefix = "Успех, рейтинг цели= ";

    // The constructor whose flag is used; the one on this object (else the shared one) when unset.
    engine::Handle<content::NewContentConstructor> constructor;

    // Starts the run when none is playing and a target picture is held; otherwise does nothing.
    void Deception();
    engine::Task DeceptionRoutine();

private:
    content::NewContentConstructor* Constructor();
};

}  // namespace arcon::publish
