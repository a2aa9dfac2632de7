#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The fixed-width text slots of the venue-network packet bodies.
//
// A slot holds a text's UTF-8 bytes from its first byte, then a NUL when the text is shorter than
// the slot. A plain slot keeps zeros after the NUL; a padded slot repeats the filler "q_7^" from
// the byte after the NUL to its end, the filler's phase following the text's end. Venue boxes
// compare these bytes, so the layout is exact.

// The four filler bytes of a padded slot.
inline constexpr std::string_view kPacketFiller = "q_7^";

enum class SlotKind { Plain, Padded };

// Writes one text slot (the whole slot is rewritten). A missing text writes an empty slot. A text
// longer than the slot is cut at the last UTF-8 character boundary that fits, so a name never
// leaves half a character behind and never spills into the next field.
// Throws std::out_of_range when the slot lies outside the buffer (a wrong layout table).
void putField(std::span<std::uint8_t> buffer, std::size_t offset, std::size_t width,
              std::optional<std::string_view> text, SlotKind kind);

// The slot's text up to its first NUL (all of it when there is none); nothing when those bytes are
// not valid UTF-8. Throws std::out_of_range when the slot lies outside the buffer.
std::optional<std::string> getField(std::span<const std::uint8_t> buffer, std::size_t offset,
                                    std::size_t width);

// Writes `count` filler bytes from `offset`: byte i of the run is byte (i mod 4) of "q_7^". A count
// of 0 or less writes nothing; the run is clipped to the buffer.
void fillPattern(std::span<std::uint8_t> buffer, std::size_t offset, long count);

// The longest start of `text` of at most `width` bytes that does not split a UTF-8 character.
std::string_view fitToSlot(std::string_view text, std::size_t width);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The base record of the packet bodies: it only documents the filler. No body derives from it.
struct PacketData {
    std::uint8_t type = 0;
    std::string supplement{kPacketFiller};
};
