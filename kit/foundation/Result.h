#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kit {

// Why a call failed, in words fit for the debug log or an error line.
struct Error {
    std::string message;
};

// The error half of a Result, so that `return kit::fail("...")` fits any Result<T>.
inline Error fail(std::string message) {
    return Error{std::move(message)};
}

// What a kit call that can fail with a reason returns: its value, or the reason it has none.
//
//     kit::Result<int> port = socket.bind(...);
//     if (!port) kit::Log::write("bind: " + port.error());
//
// A caller that must tell failures apart by kind, not only read them, names a richer error type
// `E` (`Result<VenuePacket, DatagramError>`); error() then gives that error itself.
//
// Reading the value of a failed result is a programming error and throws std::logic_error.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(const T& value) : state_(std::in_place_index<0>, value) {}
    Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return checked(); }
    T& value() & { return const_cast<T&>(checked()); }
    T&& value() && { return std::move(const_cast<T&>(checked())); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    template <class U>
    T valueOr(U&& fallback) const& {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

    // The reason of a failed result; empty for a value.
    const std::string& error() const requires std::is_same_v<E, Error> {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).message;
    }
    // The error of a failed result; a default-made one for a value.
    const E& error() const requires(!std::is_same_v<E, Error>) {
        static const E none{};
        return ok() ? none : std::get<1>(state_);
    }

private:
    const T& checked() const {
        if (!ok()) {
            if constexpr (std::is_same_v<E, Error>)
                throw std::logic_error("value of a failed result: " + std::get<1>(state_).message);
            else
                throw std::logic_error("value of a failed result");
        }
        return std::get<0>(state_);
    }

    std::variant<T, E> state_;
};

// A call that gives nothing back but may fail: `return {};` succeeds.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace kit
