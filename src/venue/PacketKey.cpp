/*
 * Derives the packet key: the seed, address and port are laid into a zero-filled buffer, hashed
 * with MD5 and every byte inverted; the reference overload assigns the value overload's result.
 */
#include "venue/PacketKey.h"

#include <algorithm>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Value.h"

PacketKey packetKey{};

void derivePacketKey(PacketKey& key, std::string_view seed, std::string_view address, std::string_view port) {
    key = derivePacketKey(seed, address, port);
}

PacketKey derivePacketKey(std::string_view seed, std::string_view address, std::string_view port) {
    const std::size_t L = seed.size();
    // L + 25 zeroed bytes keep a NUL after the seed; the address starts at L + 1 and the port at L
    // + 17, so a 5-byte seed gives 30 bytes.
    kit::Data buffer(L + 25, 0);
    std::copy(seed.begin(), seed.end(), buffer.begin());
    address = address.substr(0, 16);
    port = port.substr(0, 8);
    std::copy(address.begin(), address.end(), buffer.begin() + static_cast<std::ptrdiff_t>(L + 1));
    std::copy(port.begin(), port.end(), buffer.begin() + static_cast<std::ptrdiff_t>(L + 17));
    const kit::Data digest = kit::Digest::md5(std::span<const std::uint8_t>(buffer));
    PacketKey key{};
    for (std::size_t i = 0; i < key.size() && i < digest.size(); ++i)
        key[i] = static_cast<std::uint8_t>(~digest[i]);
    return key;
}

std::optional<std::string> venueKeySeed() {
    return kit::Config::shared().text(kVenueKeySeedConfigKey);
}
