/*
 * Reads and writes form-encoded bodies under one strict rule set. decode splits the body on "&"
 * and each pair at its first "=", then runs both halves through unescape. unescape accepts only
 * plain characters and %XX escapes, then requires the decoded bytes to be UTF-8 via isValidUtf8.
 * escape and encode write exactly the form decode accepts. The first fault stops decoding with ok
 * false, the reason in error, and the fields read before it left in fields.
 */
#include "sandbox/operator/FormDecoder.h"

#include <cstdint>
#include <set>

namespace sandbox {
namespace {

// The only bytes that may stand unescaped, and the only ones escape leaves as they are, so a raw
// "+", space, "=" or "&" inside a name or value is always refused.
bool isPlain(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes one name or value; returns false with a reason.
bool unescape(std::string_view text, std::string& out, std::string& error) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the "%": for "a%4" (size 3, i 1), i + 2 is 3, not below
            // the size, so the escape is refused as truncated.
            if (i + 2 >= text.size()) {
                error = "truncated percent escape";
                return false;
            }
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) {
                error = "malformed percent escape";
                return false;
            }
            // For "%C3" this pushes 12 * 16 + 3 = 195. Multibyte characters arrive as several
            // escapes and are checked only as a whole, by isValidUtf8 after the loop.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (isPlain(c)) {
            out.push_back(c);
        } else {
            error = "unescaped character (code " + std::to_string(static_cast<unsigned char>(c)) + ")";
            return false;
        }
    }
    if (!FormDecoder::isValidUtf8(out)) {
        error = "decoded text is not UTF-8";
        return false;
    }
    return true;
}

}  // namespace

FormDecoder::Result FormDecoder::decode(std::string_view body) {
    Result result;
    if (body.empty()) {
        result.ok = true;
        return result;
    }
    std::set<std::string> seen;
    std::size_t start = 0;
    while (true) {
        const std::size_t amp = body.find('&', start);
        const std::string_view pair =
            body.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        const std::size_t eq = pair.find('=');
        // An empty pair comes from "&&", a leading "&" or a trailing one, as in "a=1&".
        if (pair.empty()) {
            result.error = "empty field";
            return result;
        }
        if (eq == std::string_view::npos) {
            result.error = "field without '='";
            return result;
        }
        std::string name;
        std::string value;
        std::string error;
        // The value is everything after the first "=", so "a=b=c" is refused because its second
        // "=" is not plain (code 61). || skips the value when the name fails, so the name's reason
        // is the one kept.
        if (!unescape(pair.substr(0, eq), name, error) || !unescape(pair.substr(eq + 1), value, error)) {
            result.error = error;
            return result;
        }
        if (name.empty()) {
            result.error = "empty field name";
            return result;
        }
        // Names are compared after decoding, so "a" and "%61" count as the same field.
        if (!seen.insert(name).second) {
            result.error = "duplicate field " + name;
            return result;
        }
        result.fields.emplace_back(std::move(name), std::move(value));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    result.ok = true;
    return result;
}

std::string FormDecoder::escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (isPlain(c)) {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0f]);
        }
    }
    return out;
}

std::string FormDecoder::encode(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body.push_back('&');
        body += escape(name);
        body.push_back('=');
        body += escape(value);
    }
    return body;
}

// Takes the payload bits of each lead byte and then six bits from each continuation byte; for
// example, C3 A9 gives (3 << 6) | 0x29 = 0xE9.
bool FormDecoder::isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // All continuation bytes must lie inside the text: a lone C3 at the end has i + 1 equal to
        // the size and is refused.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // kMinimum is indexed by the count of continuation bytes; C0 80 decodes to 0, below 0x80,
        // and is refused.
        if (point < kMinimum[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace sandbox
