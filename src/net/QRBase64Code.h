#pragma once

#include <optional>
#include <string>

#include "kit/foundation/Value.h"

// Standard Base64 for the verification photo and the photos in the server's replies.
class QRBase64Code {
public:
    static std::string encodeBase64WithData(const kit::Data& data);
    // Nothing for malformed text.
    static std::optional<kit::Data> decodeBase64WithStr(const std::string& text);
};

// The forgiving Base64 reader used for the QR image of the electronic ID card: white space and
// "=" anywhere are skipped.
class Base64codeFunc {
public:
    static std::optional<kit::Data> dataWithBase64EncodedString(const std::optional<std::string>& text);
};
