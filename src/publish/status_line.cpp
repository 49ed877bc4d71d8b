/*
 * Puts status texts on the image manager's label and passes them to listeners; the label itself
 * stores the current text.
 */
#include "publish/status_line.h"

#include "media/image_manager.h"

namespace arcon::publish {

ui::Binding<const std::string&>& StatusLine::listeners() {
    static ui::Binding<const std::string&> binding;
    return binding;
}

void StatusLine::Set(const std::string& text) {
    if (media::ImageManager* manager = media::ImageManager::instance.Get()) {
        if (ui::Label* label = manager->errorText.Get()) label->text = text;
    }
    // Runs even without a manager or label, so listeners get texts that Current() cannot return.
    listeners().Invoke(text);
}

std::string StatusLine::Current() {
    if (media::ImageManager* manager = media::ImageManager::instance.Get()) {
        if (ui::Label* label = manager->errorText.Get()) return label->text;
    }
    return {};
}

}  // namespace arcon::publish
