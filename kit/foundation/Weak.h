#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace kit {

// A callback that holds its object weakly: once the object is gone the call does nothing.
// The object must already be owned by a std::shared_ptr (its class derives, directly or not,
// from std::enable_shared_from_this).
template <class T>
std::weak_ptr<T> weakOf(T* self) {
    auto owner = self->shared_from_this();
    return std::shared_ptr<T>(owner, self);  // same owner, typed as T
}

template <class T, class R, class... Args>
std::function<void(Args...)> weakCall(T* self, R (T::*method)(Args...)) {
    return [weak = weakOf(self), method](Args... args) {
        if (auto strong = weak.lock()) ((*strong).*method)(std::forward<Args>(args)...);
    };
}

template <class T, class R, class... Args>
std::function<void(Args...)> weakCall(T* self, R (T::*method)(Args...) const) {
    return [weak = weakOf(self), method](Args... args) {
        if (auto strong = weak.lock()) ((*strong).*method)(std::forward<Args>(args)...);
    };
}

// A target-action that hands the method its sender, as a button's action does. The sender is
// kept as a plain pointer: the control owns its actions, so it is alive whenever one runs.
template <class T, class R, class S>
std::function<void()> weakCall(T* self, R (T::*method)(S*), S* sender) {
    return [weak = weakOf(self), method, sender] {
        if (auto strong = weak.lock()) ((*strong).*method)(sender);
    };
}

// A block that captures a weak self: `fn(self, args...)` runs only while the object lives.
template <class... Args, class T, class F>
std::function<void(Args...)> weakBlock(T* self, F fn) {
    return [weak = weakOf(self), fn = std::move(fn)](Args... args) {
        if (auto strong = weak.lock()) fn(*strong, std::forward<Args>(args)...);
    };
}

}  // namespace kit
