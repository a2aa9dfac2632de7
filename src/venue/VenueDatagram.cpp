/*
 * Builds and reads venue datagrams. encode wraps a body in a version-0 envelope of the given type,
 * serialises it and scrambles it with the key. decode unscrambles, checks the length, switches on
 * the type byte and lets the matching body type parse the rest. Every failure comes back as a
 * DatagramError, which describe turns into one log line.
 */
#include "venue/VenueDatagram.h"

#include "kit/foundation/Format.h"
#include "venue/PacketScrambler.h"
#include "venue/ProtocolPacket.h"

namespace {

template <class Body>
kit::Result<VenuePacket, DatagramError> bodyOf(std::span<const std::uint8_t> envelope) {
    // decode has already checked that the envelope is longer than the header, so bytes 0 and 1
    // exist and the body is not empty. A body that fails to parse reports the whole envelope's
    // length.
    const std::uint8_t version = envelope[0], type = envelope[1];
    const auto bytes = envelope.subspan(ProtocolPacket::kHeaderLength);
    if (auto body = Body::parse(bytes)) return VenuePacket{version, type, std::move(*body)};
    return DatagramError{DatagramError::Kind::WrongBodyLength, type, envelope.size()};
}

}  // namespace

std::string DatagramError::describe() const {
    // type is absent when the envelope was unreadable or fewer than 2 bytes came out; it is then
    // shown as "?".
    const std::string typeText = type ? kit::format("%d", static_cast<int>(*type)) : std::string("?");
    switch (kind) {
        case Kind::Unreadable:
            return "venue datagram: not Base64 text";
        case Kind::TooShort:
            return kit::format("venue datagram: %d bytes, no body", length);
        case Kind::WrongBodyLength:
            // length counts the whole envelope, so the header is subtracted: an envelope of header
            // plus 6 bytes is reported as a body of 6 bytes.
            return kit::format("venue datagram: type %@ with a body of %d bytes", typeText,
                               length - ProtocolPacket::kHeaderLength);
        case Kind::UnknownType:
            return kit::format("venue datagram: unknown type %@", typeText);
    }
    // Reached only for a kind value outside the four named ones.
    return "venue datagram: unreadable";
}

kit::Data VenueDatagram::encode(std::uint8_t type, std::span<const std::uint8_t> body, const PacketKey& key) {
    ProtocolPacket envelope;
    envelope.setVersion(0);
    envelope.setType(type);
    envelope.setData(kit::Data(body.begin(), body.end()));
    return scramblePacket(envelope.serialize(), key);
}

kit::Data VenueDatagram::encode(const PacketData00& body, const PacketKey& key) {
    return encode(ProtocolPacket::kDiscovery, body.serialize(), key);
}

kit::Data VenueDatagram::encode(const PacketData01& body, const PacketKey& key) {
    return encode(ProtocolPacket::kVenueAnswer, body.serialize(), key);
}

kit::Data VenueDatagram::encode(const PacketData02& body, const PacketKey& key) {
    return encode(ProtocolPacket::kIdentity, body.serialize(), key);
}

kit::Result<VenuePacket, DatagramError> VenueDatagram::decode(std::span<const std::uint8_t> datagram,
                                                              const PacketKey& key) {
    const auto bytes = unscrambleDatagram(datagram, key);
    if (!bytes) return DatagramError{DatagramError::Kind::Unreadable, std::nullopt, 0};
    // An envelope of exactly the header length has no body and counts as too short; its type is
    // kept when at least 2 bytes came out.
    if (bytes->size() <= ProtocolPacket::kHeaderLength) {
        std::optional<std::uint8_t> type;
        if (bytes->size() >= 2) type = (*bytes)[1];
        return DatagramError{DatagramError::Kind::TooShort, type, bytes->size()};
    }
    // The envelope is read in place (version, type, two reserved bytes, body) rather than copied
    // into a ProtocolPacket: this runs for every datagram on the venue network.
    const std::span<const std::uint8_t> envelope(*bytes);
    switch (envelope[1]) {
        case ProtocolPacket::kDiscovery:
            return bodyOf<PacketData00>(envelope);
        case ProtocolPacket::kVenueAnswer:
            return bodyOf<PacketData01>(envelope);
        case ProtocolPacket::kIdentity:
            return bodyOf<PacketData02>(envelope);
        case ProtocolPacket::kResult:
            return bodyOf<PacketData03>(envelope);
        default:
            return DatagramError{DatagramError::Kind::UnknownType, envelope[1], bytes->size()};
    }
}
