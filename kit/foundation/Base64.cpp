/*
 * Encodes bytes as padded Base64 and decodes it in two ways. Both decoders use one 256-entry table
 * that maps each alphabet character to its six-bit value and every other byte to -1. The encoder
 * writes four characters for each three input bytes into a text sized up front. Both decoders
 * shift six bits into an accumulator per accepted character and, at every fourth character or at
 * the end, pass it to flushGroup, which emits one to three bytes. They differ only in what input
 * they refuse.
 */
#include "kit/foundation/Base64.h"

#include <array>
#include <cstdint>

namespace kit {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

// Built at compile time: every byte starts as invalid, then each of the 64 alphabet characters
// gets its index, so "=" and white space stay -1.
constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& t : table) t = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr std::array<std::int8_t, 256> kTable = makeTable();

// Written through a pointer into a text sized once: appending character by character cost more
// than the cipher for the short identity fields, which are Base64-encoded on every request.
std::string encodeBytes(const std::uint8_t* p, std::size_t n) {
    // Four characters for each started group of three bytes: 4 bytes give (4+2)/3*4 = 8
    // characters, and 0 bytes give an empty text.
    std::string out((n + 2) / 3 * 4, '\0');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes are left over. One gives two symbols and "==", two give three symbols and
    // "=". The final slot is always "=" and is written without advancing the pointer.
    if (std::size_t rest = n - i) {
        std::uint32_t v = p[i] << 16;
        if (rest == 2) v |= p[i + 1] << 8;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o = '=';
    }
    return out;
}

// Appends the bytes of `count` (2..4) sextets held in the top of `bits`.
void flushGroup(std::uint32_t bits, int count, Data& out) {
    // Left-aligns a short group to 24 bits. For "QQ", bits is 16<<6|16 = 1040; shifted by 12 it
    // becomes 0x410000, and only its top byte 0x41 is appended.
    bits <<= 6 * (4 - count);
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (count >= 3) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (count == 4) out.push_back(static_cast<std::uint8_t>(bits));
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

std::string Base64::encode(const Data& bytes) {
    return encodeBytes(bytes.data(), bytes.size());
}

std::string Base64::encode(std::string_view bytes) {
    return encodeBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<Data> Base64::decode(std::string_view text) {
    // Only a length of 4k passes, so once at most two padding characters are set aside, the
    // leftover group holds 0, 2 or 3 symbols and never one.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t symbols = text.size() - padding;
    Data out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        std::int8_t v = kTable[static_cast<unsigned char>(text[i])];
        if (v == kInvalid) return std::nullopt;  // includes a "=" before the padding
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            flushGroup(bits, 4, out);
            bits = 0;
            count = 0;
        }
    }
    // With one "=" the last group has three symbols, with two it has two.
    if (count != 0) flushGroup(bits, count, out);
    return out;
}

std::optional<Data> Base64::decodeLenient(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    Data out;
    out.reserve(text->size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : *text) {
        if (c == '=' || isSpace(c)) continue;
        std::int8_t v = kTable[static_cast<unsigned char>(c)];
        if (v == kInvalid) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            flushGroup(bits, 4, out);
            bits = 0;
            count = 0;
        }
    }
    // A single leftover sextet holds only six bits, less than a byte, so the whole text is refused
    // rather than truncated.
    if (count == 1) return std::nullopt;
    if (count != 0) flushGroup(bits, count, out);
    return out;
}

}  // namespace kit
