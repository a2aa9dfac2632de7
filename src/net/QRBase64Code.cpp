#include "net/QRBase64Code.h"

#include "kit/foundation/Base64.h"

std::string QRBase64Code::encodeBase64WithData(const kit::Data& data) {
    return kit::Base64::encode(data);
}

std::optional<kit::Data> QRBase64Code::decodeBase64WithStr(const std::string& text) {
    return kit::Base64::decode(text);
}

std::optional<kit::Data> Base64codeFunc::dataWithBase64EncodedString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return kit::Base64::decodeLenient(std::string_view(*text));
}
