#pragma once

#include <array>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

// The chat's 35 emoji and the text tokens that stand for them in message bodies.
class ConvertToCommonEmoticonsHelper {
public:
    struct Emoticon {
        std::string_view emoji;  // one code point, UTF-8
        std::string_view token;  // "[" + an ASCII emoticon + "]"
    };
    static const std::array<Emoticon, 35>& emoticons();

    // Every emoji of the table becomes its token.
    static std::string convertToCommonEmoticons(const std::string& text);
    // Every token becomes its emoji; a value that is no text, or an empty one, gives "".
    static std::string convertToSystemEmoticons(const kit::Value& value);
};
