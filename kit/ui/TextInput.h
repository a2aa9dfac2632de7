#pragma once

#include <string>

namespace kit {

// What the keyboard's return key says.
enum class ReturnKeyType { Default, Go, Next, Done, Search, Send, Join };

// What the keyboard talks to: the first responder of the window when it takes text (text field,
// text view). The test driver and the desktop shell type through it. "\n" is the return key.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(const std::string& text) = 0;
    // Deletes the character before the caret (the caret is always at the end of the text).
    virtual void deleteBackward() = 0;
};

// The last character of a UTF-8 text: its byte count and its length in UTF-16 code units (an
// emoji outside the basic plane is 2). A broken trailing byte counts as one character of one unit.
struct LastCharacter {
    std::size_t bytes = 0;
    std::size_t utf16 = 0;
};
inline LastCharacter lastCharacter(const std::string& text) {
    if (text.empty()) return {};
    std::size_t i = text.size() - 1;
    std::size_t steps = 0;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && steps < 3) {
        --i;
        ++steps;
    }
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t expected = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
    std::size_t bytes = text.size() - i;
    if (expected != bytes) return {1, 1};
    return {bytes, bytes == 4 ? 2u : 1u};
}

}  // namespace kit
