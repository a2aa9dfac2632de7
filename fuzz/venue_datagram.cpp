// The venue-network datagram decoder and the packet body parsers on arbitrary bytes: never a
// crash; every refusal carries a description; whatever decodes survives re-encoding unchanged;
// and scrambling then unscrambling gives the envelope back unless its last scrambled byte is the
// padding byte (which only a known type at its own length survives) or it is one byte short of a
// known type's length.
//
// Byte 0 chooses: bit 0 the key (all zero, or the key of phone 192.168.1.23), bit 1 whether the
// rest is a datagram as received or an envelope to scramble first.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "venue/PacketScrambler.h"
#include "venue/ProtocolPacket.h"
#include "venue/VenueDatagram.h"

namespace {

constexpr PacketKey kPhoneKey = {0xd0, 0x44, 0x25, 0x7d, 0x8a, 0xdc, 0xbe, 0x47,
                                 0x72, 0x6f, 0x1c, 0xff, 0x5c, 0x01, 0xed, 0x87};

kit::Data reencode(const VenuePacket& packet, const PacketKey& key) {
    if (const auto* b = std::get_if<PacketData00>(&packet.body)) return VenueDatagram::encode(*b, key);
    if (const auto* b = std::get_if<PacketData01>(&packet.body)) return VenueDatagram::encode(*b, key);
    if (const auto* b = std::get_if<PacketData02>(&packet.body)) return VenueDatagram::encode(*b, key);
    const auto& result = std::get<PacketData03>(packet.body);
    kit::Data body(PacketData03::kLength, 0);
    body[0] = result.resultCode();
    const std::string mac = result.mac().value_or("");
    std::copy(mac.begin(), mac.end(), body.begin() + 1);
    return VenueDatagram::encode(ProtocolPacket::kResult, body, key);
}

kit::Data canonical(const VenueBody& body) {
    return std::visit(
        [](const auto& b) {
            kit::Data bytes = b.serialize();
            if constexpr (std::is_same_v<std::decay_t<decltype(b)>, PacketData03>) {
                bytes.push_back(b.resultCode());
                const std::string mac = b.mac().value_or("");
                bytes.insert(bytes.end(), mac.begin(), mac.end());
            }
            return bytes;
        },
        body);
}

void checkDecoded(std::span<const std::uint8_t> datagram, const PacketKey& key) {
    const auto decoded = VenueDatagram::decode(datagram, key);
    if (!decoded) {
        if (decoded.error().describe().empty()) __builtin_trap();
        return;
    }
    const auto& packet = *decoded;
    if (packet.type > 3 || packet.body.index() != packet.type) __builtin_trap();
    // A result whose MAC slot is not UTF-8 has no text to write back.
    if (const auto* result = std::get_if<PacketData03>(&packet.body); result && !result->mac()) return;
    const auto again = VenueDatagram::decode(reencode(packet, key), key);
    const auto* second = again ? &*again : nullptr;
    if (!second || second->type != packet.type || canonical(second->body) != canonical(packet.body))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const PacketKey key = (data[0] & 1) ? kPhoneKey : PacketKey{};
    const std::span<const std::uint8_t> rest(data + 1, size - 1);

    if (!(data[0] & 2)) {
        checkDecoded(rest, key);
        return 0;
    }

    const kit::Data envelope(rest.begin(), rest.end());
    const kit::Data datagram = scramblePacket(envelope, key);
    const kit::Data back = unscramblePacket(datagram, key);
    const auto padded = [](std::size_t n) { return (n + 2) / 3 * 3; };
    const auto known = envelope.size() >= 2 ? ProtocolPacket::envelopeLength(envelope[1]) : std::nullopt;
    const bool knownAtLength = known == envelope.size();
    // One byte short of a known length sends what a whole packet ending in 0x3D sends; it reads
    // back as the whole length.
    const bool shortOfKnown = known && envelope.size() < *known && padded(envelope.size()) == padded(*known);
    const bool endsInPad = !envelope.empty() && (envelope.back() ^ key[(envelope.size() - 1) % 16]) == 0x3D;
    if (shortOfKnown) {
        if (back.size() != *known) __builtin_trap();
    } else if ((knownAtLength || !endsInPad) && back != envelope) {
        __builtin_trap();
    }
    checkDecoded(datagram, key);

    // The parsers straight on the bytes, as a body of every type.
    (void)PacketData00::parse(rest);
    (void)PacketData01::parse(rest);
    (void)PacketData02::parse(rest);
    (void)PacketData03::parse(rest);
    return 0;
}
