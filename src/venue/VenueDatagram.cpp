#include "venue/VenueDatagram.h"

#include "kit/foundation/Format.h"
#include "venue/PacketScrambler.h"
#include "venue/ProtocolPacket.h"

namespace {

template <class Body>
std::variant<VenuePacket, DatagramError> bodyOf(const ProtocolPacket& envelope, std::size_t length) {
    const kit::Data& bytes = envelope.data();
    if (auto body = Body::parse(bytes))
        return VenuePacket{envelope.version(), envelope.type(), std::move(*body)};
    // A body of the right length is refused only for its content: a result's MAC text.
    const bool lengthOk = bytes.size() == Body::kLength;
    return DatagramError{lengthOk ? DatagramError::Kind::BadMacText : DatagramError::Kind::WrongBodyLength,
                         envelope.type(), length};
}

}  // namespace

std::string DatagramError::describe() const {
    const std::string typeText = type ? kit::format("%d", static_cast<int>(*type)) : std::string("?");
    switch (kind) {
        case Kind::Unreadable:
            return "venue datagram: not Base64 text";
        case Kind::TooShort:
            return kit::format("venue datagram: %d bytes, no body", length);
        case Kind::WrongBodyLength:
            return kit::format("venue datagram: type %@ with a body of %d bytes", typeText,
                               length - ProtocolPacket::kHeaderLength);
        case Kind::BadMacText:
            return "venue datagram: result without a well-formed MAC text";
        case Kind::UnknownType:
            return kit::format("venue datagram: unknown type %@", typeText);
    }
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

std::variant<VenuePacket, DatagramError> VenueDatagram::decode(std::span<const std::uint8_t> datagram,
                                                               const PacketKey& key) {
    const auto bytes = unscrambleDatagram(datagram, key);
    if (!bytes) return DatagramError{DatagramError::Kind::Unreadable, std::nullopt, 0};
    ProtocolPacket envelope;
    if (bytes->size() <= ProtocolPacket::kHeaderLength || !envelope.deserialize(*bytes)) {
        std::optional<std::uint8_t> type;
        if (bytes->size() >= 2) type = (*bytes)[1];
        return DatagramError{DatagramError::Kind::TooShort, type, bytes->size()};
    }
    switch (envelope.type()) {
        case ProtocolPacket::kDiscovery:
            return bodyOf<PacketData00>(envelope, bytes->size());
        case ProtocolPacket::kVenueAnswer:
            return bodyOf<PacketData01>(envelope, bytes->size());
        case ProtocolPacket::kIdentity:
            return bodyOf<PacketData02>(envelope, bytes->size());
        case ProtocolPacket::kResult:
            return bodyOf<PacketData03>(envelope, bytes->size());
        default:
            return DatagramError{DatagramError::Kind::UnknownType, envelope.type(), bytes->size()};
    }
}
