#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

namespace kit {

// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/").
//
// Two decoders, because the app meets two kinds of input: `decode` is for text we expect to be
// well formed (photos in server replies) and refuses anything else, `decodeLenient` is the forgiving
// reader the electronic ID card's QR image has always gone through.
class Base64 {
public:
    // Padded with "=", no line breaks.
    static std::string encode(const Data& bytes);
    static std::string encode(std::string_view bytes);

    // Strict: the length is a multiple of four, "=" only as one or two final padding characters,
    // nothing outside the alphabet (no white space). Anything else gives nothing. The unused low
    // bits of the last group are not checked, so every common encoder's output is accepted.
    static std::optional<Data> decode(std::string_view text);

    // Lenient: absent text gives nothing, empty text empty data. White space and every "=" are
    // skipped wherever they stand; any other character outside the alphabet gives nothing. Groups
    // of four give three bytes; a final group of three gives two bytes, of two one byte; a lone
    // final character gives nothing.
    static std::optional<Data> decodeLenient(std::optional<std::string_view> text);
};

}  // namespace kit
