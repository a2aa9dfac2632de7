#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/foundation/Value.h"
#include "venue/PacketKey.h"

// Turns a serialized envelope into a venue-network datagram and back: XOR with the packet key,
// pad with "=" bytes to a multiple of three, Base64 (standard alphabet, no line breaks). Because
// of that padding a datagram never ends in a Base64 "=". The key is the process's packetKey unless
// a caller brings its own (a test's phone).

// Appends 3 - (n mod 3) bytes of 0x3D ("=") unless n is already a multiple of three.
kit::Data padForBase64(std::span<const std::uint8_t> bytes);

// The datagram's bytes (ASCII Base64 text) for an envelope.
kit::Data scramblePacket(kit::Data envelope, const PacketKey& key = packetKey);

// The envelope of a datagram, or empty data when the datagram is empty, not UTF-8 or not strict
// Base64 (a line break or a space inside counts as not Base64).
//
// The sender's padding count is not transmitted, so a trailing 0x3D may be padding or data. For a
// known packet type whose datagram has exactly that type's padded length, only padding down to the
// type's envelope length is removed: a packet whose last scrambled byte is 0x3D survives. For
// anything else every trailing 0x3D is removed, as the boxes in use do. (A packet one byte short
// of its type's length sends the very bytes of a whole one ending in 0x3D; it reads as the whole one.)
kit::Data unscramblePacket(std::span<const std::uint8_t> datagram, const PacketKey& key = packetKey);

// As unscramblePacket, but tells an unreadable datagram (nothing) from one that unscrambles to
// no bytes at all (empty data).
std::optional<kit::Data> unscrambleDatagram(std::span<const std::uint8_t> datagram,
                                            const PacketKey& key = packetKey);

// Prints each byte as "%x " to standard output, then a newline.
void dumpHex(std::span<const std::uint8_t> bytes);
