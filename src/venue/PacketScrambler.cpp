#include "venue/PacketScrambler.h"

#include <cstdio>
#include <string_view>

#include "kit/foundation/Base64.h"
#include "venue/PacketFields.h"
#include "venue/ProtocolPacket.h"

namespace {

constexpr std::uint8_t kPad = 0x3D;

void applyKey(kit::Data& bytes, const PacketKey& key) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i % key.size()];
}

std::size_t paddedLength(std::size_t n) {
    return n % 3 == 0 ? n : n + 3 - n % 3;
}

}  // namespace

kit::Data padForBase64(std::span<const std::uint8_t> bytes) {
    kit::Data padded(bytes.begin(), bytes.end());
    padded.resize(paddedLength(bytes.size()), kPad);
    return padded;
}

kit::Data scramblePacket(kit::Data envelope, const PacketKey& key) {
    applyKey(envelope, key);
    const std::string text = kit::Base64::encode(padForBase64(envelope));
    return kit::Data(text.begin(), text.end());
}

std::optional<kit::Data> unscrambleDatagram(std::span<const std::uint8_t> datagram, const PacketKey& key) {
    if (datagram.empty()) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    if (!isValidUtf8(text)) return std::nullopt;
    auto bytes = kit::Base64::decode(text);
    if (!bytes) return std::nullopt;

    std::size_t keep = 0;  // trailing 0x3D bytes are removed only down to this length
    if (bytes->size() >= 2) {
        const std::uint8_t type = (*bytes)[1] ^ key[1];
        const auto envelope = ProtocolPacket::envelopeLength(type);
        if (envelope && bytes->size() == paddedLength(*envelope)) keep = *envelope;
    }
    while (bytes->size() > keep && bytes->back() == kPad) bytes->pop_back();
    applyKey(*bytes, key);
    return bytes;
}

kit::Data unscramblePacket(std::span<const std::uint8_t> datagram, const PacketKey& key) {
    return unscrambleDatagram(datagram, key).value_or(kit::Data());
}

void dumpHex(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) std::printf("%x ", static_cast<unsigned>(byte));
    std::printf("\n");
}
