#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/foundation/Value.h"

// The envelope of every venue-network packet: version, type, two reserved bytes, then the body.
// On the wire (before scrambling) it is 4 + n bytes.
class ProtocolPacket {
public:
    static constexpr std::size_t kHeaderLength = 4;

    // Packet types.
    static constexpr std::uint8_t kDiscovery = 0;
    static constexpr std::uint8_t kVenueAnswer = 1;
    static constexpr std::uint8_t kIdentity = 2;
    static constexpr std::uint8_t kResult = 3;

    // The whole envelope's length for a packet type, or nothing for a type we do not know.
    static std::optional<std::size_t> envelopeLength(std::uint8_t type);

    std::uint8_t version() const { return version_; }
    void setVersion(std::uint8_t version) { version_ = version; }
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }
    // Only its first two bytes travel; missing ones travel as 0x00.
    const std::optional<kit::Data>& reserve() const { return reserve_; }
    void setReserve(std::optional<kit::Data> reserve) { reserve_ = std::move(reserve); }
    const kit::Data& data() const { return data_; }
    void setData(kit::Data data) { data_ = std::move(data); }

    // The 4 + n bytes; writes "====ddd---==  <length>" to the debug log.
    kit::Data serialize() const;
    // False (and nothing changed) for fewer than 4 bytes; else takes the header and the rest as
    // the body (possibly empty).
    bool deserialize(std::span<const std::uint8_t> bytes);

private:
    std::uint8_t version_ = 0;
    std::uint8_t type_ = 0;
    std::optional<kit::Data> reserve_;
    kit::Data data_;
};
