/*
 * Passes reply bodies to the kit JSON reader, and wraps a text as a JSON string through the kit
 * writer.
 */
#include "net/YTJsonDataKit.h"

#include "kit/foundation/Json.h"

std::optional<kit::Value> YTJsonDataKit::jsonWithData(const kit::Data& data) {
    return kit::Json::read(data);
}

std::string YTJsonDataKit::jsonStringWithString(const std::string& text) {
    return kit::Json::write(kit::Value(text));
}
