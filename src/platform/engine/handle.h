#pragma once

#include <memory>
#include <type_traits>

namespace arcon::engine {

// Base of everything a handle can point at. The liveness token is shared with every handle; destroying the
// target expires it, so a stale handle resolves to none instead of dangling.
class Trackable {
public:
    Trackable() : alive_(std::make_shared<char>(0)) {}
    Trackable(const Trackable&) = delete;
    Trackable& operator=(const Trackable&) = delete;
    virtual ~Trackable() = default;

    bool IsAlive() const { return alive_ != nullptr; }

protected:
    // Marks the target dead ahead of its memory going away (destruction at the end of a frame).
    void Expire() { alive_.reset(); }

private:
    template <typename T>
    friend class Handle;
    friend class SceneObject;
    friend class Engine;
    std::shared_ptr<char> alive_;
};

// A non-owning reference to a scene object, component or control that compares equal to none (nullptr)
// once its target has been destroyed.
template <typename T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): handles read like pointers.
    Handle(T* target) {        // NOLINT(google-explicit-constructor)
        if (target != nullptr && target->alive_) {
            target_ = target;
            alive_ = target->alive_;
        }
    }
    template <typename U>
    requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other)
        : Handle(static_cast<T*>(other.Get())) {}  // NOLINT

    T* Get() const { return alive_.expired() ? nullptr : target_; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }

    friend bool operator==(const Handle& a, std::nullptr_t) { return a.Get() == nullptr; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Handle& a, const T* b) { return a.Get() == b; }

    void Reset() {
        target_ = nullptr;
        alive_.reset();
    }

private:
    T* target_ = nullptr;
    std::weak_ptr<char> alive_;
};

}  // namespace arcon::engine
