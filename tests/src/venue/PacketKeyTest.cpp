/*
 * Checks derivePacketKey, which turns a seed, a phone address and a port text into a 16-byte
 * PacketKey, and venueKeySeed, which reads the seed from the shared configuration. The tests pin
 * exact keys, show that each input changes the key, and show that overlong texts are cut to fixed
 * slots.
 */
#include "venue/PacketKey.h"

#include <gtest/gtest.h>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"

namespace {

std::string hexOf(const PacketKey& key) {
    return kit::Digest::hex(key);
}

constexpr const char* kSeed = "kiosda-frum-plateau-vintage";

TEST(PacketKey, DerivedFromSeedAddressAndPort) {
    // Reference values worked out independently (MD5 of the 52-byte buffer, bits inverted).
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"192.168.1.23", "d044257d8adcbe47726f1cff5c01ed87"},
        {"192.168.1.24", "51934567a39c2e35d857c56dc9a36439"},
        {"error", "6097d775483ea6bfadd4b20d9c0d55cd"},
        {"127.0.0.1", "4ae6a6f74a9280672bd469e308df28ed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexOf(derivePacketKey(kSeed, c.address, "20001")), c.key) << c.address;
}

TEST(PacketKey, SameInputsSameKeyAndEveryInputCounts) {
    const PacketKey key = derivePacketKey(kSeed, "10.0.0.5", "20001");
    EXPECT_EQ(derivePacketKey(kSeed, "10.0.0.5", "20001"), key);
    EXPECT_NE(derivePacketKey(kSeed, "10.0.0.6", "20001"), key);
    EXPECT_NE(derivePacketKey(kSeed, "10.0.0.5", "20002"), key);
    EXPECT_NE(derivePacketKey("another-seed", "10.0.0.5", "20001"), key);
    EXPECT_NE(key, PacketKey{});
}

// A 19-character address gives the same key as its first 16 characters, and a 9-character port the
// same key as its first 8. So the address slot holds 16 bytes and the port slot 8.
TEST(PacketKey, OverlongTextsAreCutToTheirSlots) {
    // Nothing spills from the address slot into the port slot.
    EXPECT_EQ(derivePacketKey(kSeed, "1234567890123456789", "20001"),
              derivePacketKey(kSeed, "1234567890123456", "20001"));
    EXPECT_EQ(derivePacketKey(kSeed, "1.2.3.4", "123456789"), derivePacketKey(kSeed, "1.2.3.4", "12345678"));
}

TEST(PacketKey, SeedComesFromTheConfiguration) {
    auto& config = kit::Config::shared();
    const kit::Value saved = config.value(kVenueKeySeedConfigKey);
    EXPECT_EQ(venueKeySeed(), std::optional<std::string>(kSeed));  // the default file's value
    // Clearing the entry makes venueKeySeed give nullopt. The saved value is put back afterwards
    // because the configuration is shared by every test in the process.
    config.set(kVenueKeySeedConfigKey, kit::Value());
    EXPECT_EQ(venueKeySeed(), std::nullopt);
    config.set(kVenueKeySeedConfigKey, saved);
}

}  // namespace
