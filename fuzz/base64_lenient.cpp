// The two Base64 decoders on arbitrary text: no crash, and they agree with each other and with
// the encoder. Whatever the strict decoder accepts the lenient one accepts with the same bytes;
// the lenient result has exactly the bytes its alphabet characters stand for and re-encodes to a
// text the strict decoder reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/foundation/Base64.h"

namespace {
bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto lenient = kit::Base64::decodeLenient(text);
    auto strict = kit::Base64::decode(text);
    if (strict && (!lenient || *strict != *lenient)) __builtin_trap();
    if (!lenient) return 0;

    std::size_t symbols = 0;
    for (char c : text) symbols += inAlphabet(c) ? 1 : 0;
    const std::size_t expected = symbols / 4 * 3 + (symbols % 4 == 3 ? 2 : symbols % 4 == 2 ? 1 : 0);
    if (symbols % 4 == 1 || lenient->size() != expected) __builtin_trap();

    auto back = kit::Base64::decode(kit::Base64::encode(*lenient));
    if (!back || *back != *lenient) __builtin_trap();
    return 0;
}
