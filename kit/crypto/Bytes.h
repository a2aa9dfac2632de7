#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kit {

// The bytes of a text (UTF-8 as it is held), for the crypto calls that take bytes.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string textFrom(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kit
