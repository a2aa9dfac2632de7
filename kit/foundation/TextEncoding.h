#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kit {

// Converts UTF-8 text to the bytes of another character set (ICU converter names: "Shift_JIS",
// "GBK", …). Nothing when the text is not valid UTF-8, when a character has no form in that
// character set, or when the character set is unknown.
std::optional<std::string> encodeText(std::string_view utf8, const char* charset);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace kit
