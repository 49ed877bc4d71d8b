#pragma once

#include <functional>
#include <tuple>
#include <utility>

#include "platform/engine/handle.h"

namespace arcon::ui {

// A callable for a control's event (a click, an edit, a new slider value) that calls `method` on `target`
// with the bound arguments while the target exists, and does nothing once it has been destroyed. The
// event's own arguments are not passed on; what the method returns is dropped.
//
//   button->onClick.Add(ui::Bind(uploading, &publish::CloudUpLoading::CallPostTarget));
//   field->onEndEdit.Add(ui::Bind(element, &elements::ContentUrl::PostUrlLink));
template <typename T, typename Method, typename... Bound>
auto Bind(engine::Handle<T> target, Method method, Bound... bound) {
    return [target, method, bound = std::make_tuple(std::move(bound)...)](auto&&...) {
        if (T* t = target.Get())
            std::apply([&](const auto&... args) { std::invoke(method, t, args...); }, bound);
    };
}

template <typename T, typename Method, typename... Bound>
auto Bind(T* target, Method method, Bound... bound) {
    return Bind(engine::Handle<T>(target), method, std::move(bound)...);
}

}  // namespace arcon::ui
