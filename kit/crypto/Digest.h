#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

namespace kit {

// Message digests over bytes or a text's UTF-8 bytes (the text as given: embedded NULs count).
class Digest {
public:
    enum class HexCase { Lower, Upper };

    static Data md5(std::span<const std::uint8_t> bytes);
    static Data sha1(std::span<const std::uint8_t> bytes);
    static Data sha256(std::span<const std::uint8_t> bytes);
    static Data md5(std::string_view text);
    static Data sha1(std::string_view text);
    static Data sha256(std::string_view text);

    static std::string md5Hex(std::string_view text, HexCase hexCase = HexCase::Lower);
    static std::string sha1Hex(std::string_view text, HexCase hexCase = HexCase::Lower);
    static std::string sha256Hex(std::string_view text, HexCase hexCase = HexCase::Lower);

    static std::string hex(std::span<const std::uint8_t> bytes, HexCase hexCase = HexCase::Lower);
};

}  // namespace kit
