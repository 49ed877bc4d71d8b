#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace arcon::ui {

// The ordered list of callables that a control calls when it fires; the screen layouts bind controls to
// operations through it.
template <typename... Args>
class Binding {
public:
    using Callback = std::function<void(Args...)>;

    // Returns an id for Remove().
    int Add(Callback callback) {
        if (!callback) return 0;
        int id = nextId_++;
        callbacks_.emplace_back(id, std::move(callback));
        return id;
    }
    void Remove(int id) {
        std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; });
    }
    void Clear() { callbacks_.clear(); }
    size_t count() const { return callbacks_.size(); }

    // Calls the callables in the order they were added. A callable may add, remove or clear; the call
    // goes to the list as it was when it began.
    void Invoke(Args... args) const {
        auto snapshot = callbacks_;
        for (const auto& entry : snapshot) entry.second(args...);
    }

private:
    std::vector<std::pair<int, Callback>> callbacks_;
    int nextId_ = 1;
};

}  // namespace arcon::ui
