/*
 * Maps each known packet type to its envelope length, and turns a packet's version, type, reserve
 * and body into the 4-byte header plus body and back.
 */
#include "venue/ProtocolPacket.h"

#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"

std::optional<std::size_t> ProtocolPacket::envelopeLength(std::uint8_t type) {
    switch (type) {
        case kDiscovery:
            return kHeaderLength + 64;
        case kVenueAnswer:
            return kHeaderLength + 136;
        case kIdentity:
            return kHeaderLength + 556;
        case kResult:
            return kHeaderLength + 18;
        default:
            return std::nullopt;
    }
}

kit::Data ProtocolPacket::serialize() const {
    // Bytes 2 and 3 start at zero, so an absent reserve, or one shorter than two bytes, sends
    // zeros in their place.
    kit::Data bytes(kHeaderLength + data_.size(), 0);
    bytes[0] = version_;
    bytes[1] = type_;
    if (reserve_) {
        for (std::size_t i = 0; i < 2 && i < reserve_->size(); ++i) bytes[2 + i] = (*reserve_)[i];
    }
    std::copy(data_.begin(), data_.end(), bytes.begin() + kHeaderLength);
    kit::Log::write(kit::format("====ddd---==  %d", bytes.size()));
    return bytes;
}

bool ProtocolPacket::deserialize(std::span<const std::uint8_t> bytes) {
    // Checking first leaves every field untouched on a short input.
    if (bytes.size() < kHeaderLength) return false;
    version_ = bytes[0];
    type_ = bytes[1];
    reserve_ = kit::Data(bytes.begin() + 2, bytes.begin() + 4);
    data_.assign(bytes.begin() + kHeaderLength, bytes.end());
    return true;
}
