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
    // The same for a text's UTF-8 bytes; decoding gives nothing for malformed Base64 or for bytes
    // that are not UTF-8.
    static std::string encodeBase64(const std::string& text);
    static std::optional<std::string> decodeBase64(const std::string& text);
};

// The forgiving Base64 reader used for the QR image of the electronic ID card: white space and
// "=" anywhere are skipped.
class Base64codeFunc {
public:
    static std::optional<kit::Data> dataWithBase64EncodedString(const std::optional<std::string>& text);
};
