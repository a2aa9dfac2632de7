/*
 * Wraps the kit Base64 codec. The data functions pass straight through, and the text functions
 * convert through bytes. Decoding text also requires the bytes to be valid UTF-8. The lenient
 * reader takes an optional text, so a missing text gives nothing before any decoding is tried.
 */
#include "net/QRBase64Code.h"

#include "kit/foundation/Base64.h"
#include "kit/foundation/TextEncoding.h"

std::string QRBase64Code::encodeBase64WithData(const kit::Data& data) {
    return kit::Base64::encode(data);
}

std::optional<kit::Data> QRBase64Code::decodeBase64WithStr(const std::string& text) {
    return kit::Base64::decode(text);
}

std::string QRBase64Code::encodeBase64(const std::string& text) {
    return encodeBase64WithData(kit::Data(text.begin(), text.end()));
}

std::optional<std::string> QRBase64Code::decodeBase64(const std::string& text) {
    auto data = decodeBase64WithStr(text);
    if (!data) return std::nullopt;
    std::string decoded(data->begin(), data->end());
    // Example: well-formed Base64 of the bytes FF FE decodes to data, but those bytes are not
    // UTF-8, so the result is nothing.
    if (!kit::isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

std::optional<kit::Data> Base64codeFunc::dataWithBase64EncodedString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return kit::Base64::decodeLenient(std::string_view(*text));
}
