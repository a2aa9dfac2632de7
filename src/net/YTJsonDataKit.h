#pragma once

#include <optional>
#include <string>

#include "kit/foundation/Value.h"

// Reads a web API reply body.
class YTJsonDataKit {
public:
    // The parsed dictionary or array, or nothing when the bytes are not JSON (empty body included).
    static std::optional<kit::Value> jsonWithData(const kit::Data& data);
    // The text as a JSON string value: quoted, with quotes, backslashes and control characters
    // escaped.
    static std::string jsonStringWithString(const std::string& text);
};
