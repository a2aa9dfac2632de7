#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"
#include "venue/PacketData00.h"
#include "venue/PacketData01.h"
#include "venue/PacketData02.h"
#include "venue/PacketData03.h"
#include "venue/PacketKey.h"

// One venue-network datagram as the log-in sends and receives it: body, envelope and scrambling
// in one step each way. Decoding is pure (no log, no settings): the caller logs the outcome and,
// for a result, stores the MAC with PacketData03::storeMac.
//
//   kit::Data datagram = VenueDatagram::encode(PacketData00());  // with the process's packetKey
//   auto decoded = VenueDatagram::decode(received);
//   if (decoded) { ... decoded->body ... }
//   else kit::Log::write(decoded.error().describe());
using VenueBody = std::variant<PacketData00, PacketData01, PacketData02, PacketData03>;

struct VenuePacket {
    std::uint8_t version = 0;
    std::uint8_t type = 0;  // 0 to 3, matching the body's alternative
    VenueBody body;
};

struct DatagramError {
    enum class Kind {
        Unreadable,       // empty, not UTF-8, or not strict Base64 (line breaks included)
        TooShort,         // unscrambles to 4 bytes or fewer: no body
        WrongBodyLength,  // a known type whose body has the wrong length
        UnknownType,      // a type other than 0 to 3
    };
    Kind kind = Kind::Unreadable;
    std::optional<std::uint8_t> type;  // when the envelope could be read
    std::size_t length = 0;            // of the unscrambled envelope (0 when unreadable)

    std::string describe() const;
};

class VenueDatagram {
public:
    // Envelope version 0, no reserve, the body's bytes, scrambled.
    static kit::Data encode(const PacketData00& body, const PacketKey& key = packetKey);
    static kit::Data encode(const PacketData01& body, const PacketKey& key = packetKey);
    static kit::Data encode(const PacketData02& body, const PacketKey& key = packetKey);
    // Any type and body bytes (tests and tools that need a packet the phone never sends).
    static kit::Data encode(std::uint8_t type, std::span<const std::uint8_t> body,
                            const PacketKey& key = packetKey);

    static kit::Result<VenuePacket, DatagramError> decode(std::span<const std::uint8_t> datagram,
                                                          const PacketKey& key = packetKey);
};
