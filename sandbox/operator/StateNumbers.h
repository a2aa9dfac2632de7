#pragma once

// Whole numbers in the sandbox's state file. The sandbox writes them as JSON integers; anything
// else (a fraction, a number too large for the field, text) marks the file as damaged and is
// refused with a reason, instead of being read through an out-of-range conversion.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace sandbox {

template <class T>
T wholeNumber(const nlohmann::json& value, const char* what) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (std::in_range<T>(n)) return static_cast<T>(n);
    } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (std::in_range<T>(n)) return static_cast<T>(n);
    } else {
        throw std::invalid_argument(std::string(what) + " is not a whole number");
    }
    throw std::out_of_range(std::string(what) + " is out of range");
}

// The member `key` of `object`, or `fallback` when it is absent.
template <class T>
T wholeNumber(const nlohmann::json& object, const char* key, T fallback) {
    if (!object.is_object())
        throw std::invalid_argument(std::string("record holding ") + key + " is not an object");
    const auto found = object.find(key);
    return found == object.end() ? fallback : wholeNumber<T>(*found, key);
}

}  // namespace sandbox
