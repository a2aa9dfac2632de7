#include "venue/PacketScrambler.h"

#include <array>
#include <cstdio>

#include "venue/ProtocolPacket.h"

namespace {

// Base64 is done here, next to the XOR, rather than through kit::Base64: the log-in handles every
// datagram of the venue network on the main loop, and the text round trips and copies of the
// general routines cost more than the work itself.
constexpr std::uint8_t kPad = 0x3D;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> kSextets = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(kInvalid);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

// A local copy of the key lets the compiler work in whole blocks: the bytes cannot alias it.
void applyKey(std::uint8_t* bytes, std::size_t n, const PacketKey& packetKey) {
    const PacketKey key = packetKey;
    std::size_t i = 0;
    for (; i + key.size() <= n; i += key.size()) {
        for (std::size_t j = 0; j < key.size(); ++j) bytes[i + j] ^= key[j];
    }
    for (; i < n; ++i) bytes[i] ^= key[i % key.size()];
}

std::size_t paddedLength(std::size_t n) {
    return n % 3 == 0 ? n : n + 3 - n % 3;
}

// Standard Base64 of whole three-byte groups (the input is already a multiple of three).
kit::Data encodeGroups(const std::uint8_t* bytes, std::size_t n) {
    kit::Data text(n / 3 * 4);
    std::uint8_t* out = text.data();
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = static_cast<std::uint8_t>(kAlphabet[(group >> 18) & 63]);
        *out++ = static_cast<std::uint8_t>(kAlphabet[(group >> 12) & 63]);
        *out++ = static_cast<std::uint8_t>(kAlphabet[(group >> 6) & 63]);
        *out++ = static_cast<std::uint8_t>(kAlphabet[group & 63]);
    }
    return text;
}

// Strict Base64: a multiple of four characters of the standard alphabet, "=" only as one or two
// final padding characters. Bytes outside ASCII are outside the alphabet, so this also refuses
// anything that is not UTF-8 text. The unused low bits of a padded group are not checked.
std::optional<kit::Data> decodeStrict(std::span<const std::uint8_t> text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t whole = (text.size() - padding) / 4;  // groups without padding
    kit::Data out(text.size() / 4 * 3 - padding);
    std::uint8_t* o = out.data();
    const std::uint8_t* t = text.data();
    for (std::size_t g = 0; g < whole; ++g, t += 4) {
        const int a = kSextets[t[0]], b = kSextets[t[1]], c = kSextets[t[2]], d = kSextets[t[3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        const std::uint32_t group =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        *o++ = static_cast<std::uint8_t>(group >> 16);
        *o++ = static_cast<std::uint8_t>(group >> 8);
        *o++ = static_cast<std::uint8_t>(group);
    }
    if (padding > 0) {
        const int a = kSextets[t[0]], b = kSextets[t[1]], c = padding == 1 ? kSextets[t[2]] : 0;
        if ((a | b | c) < 0) return std::nullopt;
        const std::uint32_t group =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        *o++ = static_cast<std::uint8_t>(group >> 16);
        if (padding == 1) *o++ = static_cast<std::uint8_t>(group >> 8);
    }
    return out;
}

}  // namespace

kit::Data padForBase64(std::span<const std::uint8_t> bytes) {
    kit::Data padded(bytes.begin(), bytes.end());
    padded.resize(paddedLength(bytes.size()), kPad);
    return padded;
}

kit::Data scramblePacket(kit::Data envelope, const PacketKey& key) {
    const std::size_t n = envelope.size();
    applyKey(envelope.data(), n, key);
    envelope.resize(paddedLength(n), kPad);
    return encodeGroups(envelope.data(), envelope.size());
}

std::optional<kit::Data> unscrambleDatagram(std::span<const std::uint8_t> datagram, const PacketKey& key) {
    if (datagram.empty()) return std::nullopt;
    auto bytes = decodeStrict(datagram);
    if (!bytes) return std::nullopt;

    std::size_t keep = 0;  // trailing 0x3D bytes are removed only down to this length
    if (bytes->size() >= 2) {
        const std::uint8_t type = (*bytes)[1] ^ key[1];
        const auto envelope = ProtocolPacket::envelopeLength(type);
        if (envelope && bytes->size() == paddedLength(*envelope)) keep = *envelope;
    }
    std::size_t size = bytes->size();
    while (size > keep && (*bytes)[size - 1] == kPad) --size;
    bytes->resize(size);
    applyKey(bytes->data(), size, key);
    return bytes;
}

kit::Data unscramblePacket(std::span<const std::uint8_t> datagram, const PacketKey& key) {
    return unscrambleDatagram(datagram, key).value_or(kit::Data());
}

void dumpHex(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) std::printf("%x ", static_cast<unsigned>(byte));
    std::printf("\n");
}
