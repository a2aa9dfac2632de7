#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The 16-byte key that every venue-network datagram is XOR-ed with. Both ends derive it from a
// shared seed text, the phone's own IPv4 address text and the port text "20001", so a key is only
// good between one phone address and the boxes of its venue. All zero is the key before any
// derivation.
using PacketKey = std::array<std::uint8_t, 16>;

// The process's key, all zero until the first derivation and never stored. A log-in run derives
// it on the main loop before it starts its senders, and only after the run before it has ended
// its own, so no sender ever reads it while it changes; the scrambler reads it.
extern PacketKey packetKey;

// The configuration key of the seed ("kiosda-frum-plateau-vintage" for the venue boxes in use).
inline constexpr const char* kVenueKeySeedConfigKey = "venueKeySeed";

// MD5 of [seed, NUL, address in 16 zero-filled bytes, port in 8 zero-filled bytes], every bit
// inverted. An address longer than 16 bytes or a port longer than 8 is cut to its slot; neither
// happens with dotted IPv4 texts and "20001".
void derivePacketKey(PacketKey& key, std::string_view seed, std::string_view address, std::string_view port);
// The same key as a value, for a peer of its own (a test's phone talking to a box).
PacketKey derivePacketKey(std::string_view seed, std::string_view address, std::string_view port);

// The seed from the configuration; nothing when the deployment's file has none (the log-in then
// cannot talk to a box and should say so).
std::optional<std::string> venueKeySeed();
