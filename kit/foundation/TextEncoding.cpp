/*
 * Checks UTF-8 with ICU's U8_NEXT and converts valid UTF-8 into another character set through an
 * ICU converter. encodeText validates the input first. It then decodes the text to UTF-16 and
 * passes it to a converter set to stop at the first unmappable character. Any failure along the
 * way yields nothing, never partial or substituted bytes.
 */
#include "kit/foundation/TextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

namespace kit {

bool isValidUtf8(std::string_view bytes) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(bytes.size());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past one sequence and sets c negative for an ill-formed or truncated
        // one, so a single bad byte ends the scan.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(bytes.data()), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<std::string> encodeText(std::string_view utf8, const char* charset) {
    if (!isValidUtf8(utf8)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), &ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    // A character without a form in the target set is an error, not a substitution character.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    // Sized for the worst case from the converter's widest character, plus one byte so the
    // terminating NUL also fits.
    std::vector<char> out(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(text.length(), ucnv_getMaxCharSize(converter.get()))) + 1);
    const std::int32_t written = ucnv_fromUChars(converter.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                                 text.getBuffer(), text.length(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::string(out.data(), static_cast<std::size_t>(written));
}

}  // namespace kit
