/*
 * Maps text fields onto fixed-width byte slots of a packet body. putField cuts a text to its slot
 * at a UTF-8 character boundary, zero-fills the rest and, for padded slots, writes the repeating
 * filler after the NUL. getField reads up to the first NUL and gives nothing for bytes that are
 * not well-formed UTF-8. Both check the slot against the buffer first.
 */
#include "venue/PacketFields.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The test is written as width > size - offset so that offset + width cannot wrap around, and the
// first test keeps that subtraction from underflowing.
void checkSlot(std::size_t bufferSize, std::size_t offset, std::size_t width) {
    if (offset > bufferSize || width > bufferSize - offset)
        throw std::out_of_range("packet slot outside its body");
}

}  // namespace

void putField(std::span<std::uint8_t> buffer, std::size_t offset, std::size_t width,
              std::optional<std::string_view> text, SlotKind kind) {
    checkSlot(buffer.size(), offset, width);
    const std::string_view bytes = fitToSlot(text.value_or(std::string_view()), width);
    // Example: width 8 and text "abc" give n = 3, so bytes 0–2 hold the text and byte 3 the NUL. A
    // padded slot then gets filler characters 0 to 3 in bytes 4–7. A text that fills its slot
    // exactly has no NUL at all.
    const std::size_t n = bytes.size();
    auto slot = buffer.subspan(offset, width);
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    std::fill(slot.begin() + static_cast<std::ptrdiff_t>(n), slot.end(), std::uint8_t{0});
    // The NUL at n stays; the filler starts right after it, so its phase follows the text.
    if (kind == SlotKind::Padded && n + 1 < width)
        fillPattern(buffer, offset + n + 1, static_cast<long>(width - 1 - n));
}

std::optional<std::string> getField(std::span<const std::uint8_t> buffer, std::size_t offset,
                                    std::size_t width) {
    checkSlot(buffer.size(), offset, width);
    const auto slot = buffer.subspan(offset, width);
    // A slot with no NUL reads all its bytes as the text.
    const auto end = std::find(slot.begin(), slot.end(), std::uint8_t{0});
    std::string text(slot.begin(), end);
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

void fillPattern(std::span<std::uint8_t> buffer, std::size_t offset, long count) {
    if (count <= 0 || offset >= buffer.size()) return;
    const std::size_t run = std::min(static_cast<std::size_t>(count), buffer.size() - offset);
    for (std::size_t i = 0; i < run; ++i)
        buffer[offset + i] = static_cast<std::uint8_t>(kPacketFiller[i % 4]);
}

std::string_view fitToSlot(std::string_view text, std::size_t width) {
    if (text.size() <= width) return text;
    // Example: width 4 and "ab" followed by a three-byte character. text[4] is that character's
    // second byte, and so is text[3], so cut steps down to 2 and only "ab" is kept.
    std::size_t cut = width;
    // A continuation byte just past the cut means the character there started inside the slot.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            // Bare continuation bytes, the overlong leads C0 and C1, and F5 and above are not
            // valid leads.
            return false;
        }
        // Fails when fewer than extra + 1 bytes remain from the lead, which is the case for a
        // sequence cut off at the end.
        if (bytes.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (c < lo || c > hi) return false;
        }
        i += extra + 1;
    }
    return true;
}
