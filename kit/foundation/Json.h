#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

namespace kit {

// JSON as the app reads server replies and writes its own files.
//
// read() accepts only a JSON object or array at the top (what reply bodies are); anything else —
// an empty body, an HTML error page, a bare number or text, invalid UTF-8, trailing garbage, nesting
// deeper than kMaxDepth — gives nothing. It never throws. Integers that fit in 64 bits become Int,
// every other number Double; a file that must keep larger whole numbers exactly (an unsigned
// 64-bit value) asks for them as their decimal text.
class Json {
public:
    static constexpr int kMaxDepth = 512;
    // Whole numbers above the signed 64-bit range (up to 2^64 - 1): Double (rounded), or their exact
    // decimal Text. Larger ones are always Double.
    enum class LargeWholeNumbers { AsDouble, AsText };

    static std::optional<Value> read(const Data& bytes);
    static std::optional<Value> read(std::string_view text,
                                     LargeWholeNumbers large = LargeWholeNumbers::AsDouble);
    // What read(text) gives, for a large list read while someone waits for it (a built-in table at
    // start-up): its elements are read in a few runs side by side, by the caller and the app's
    // workers. Any other text, or a list the split does not fit, is read as read() reads it.
    static std::optional<Value> readListInParallel(std::string_view text);

    // Compact text. None and null are written as null, data as its Base64 text, non-finite doubles
    // as null; invalid UTF-8 in a text is replaced by U+FFFD rather than failing.
    static std::string write(const Value& value);
    // The same, indented by two spaces per level.
    static std::string writePretty(const Value& value);
};

}  // namespace kit
