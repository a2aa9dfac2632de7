#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Strict reader of an application/x-www-form-urlencoded body as the app writes it: name=value
// pairs joined by "&", every byte other than an ASCII letter, a digit, "-", "." and "_" escaped
// as %XX. Anything else (a raw "+" or space, a bad escape, an empty or repeated name, a pair
// without "=", text that is not UTF-8 once decoded) is refused with a reason, so that a fault in
// the app's encoder shows up here instead of being guessed around.
class FormDecoder {
public:
    struct Result {
        bool ok = false;
        FormFields fields;  // in posting order
        std::string error;  // why the body was refused
    };

    static Result decode(std::string_view body);
    // The app's encoding, for tests and the command-line client.
    static std::string encode(const FormFields& fields);
    static std::string escape(std::string_view text);
    static bool isValidUtf8(std::string_view text);
};

}  // namespace sandbox
