/*
 * Checks BoxCodec, the venue box's datagram codec. It covers sealing a body under a key derived
 * from a seed, an address and a port, opening what was sealed, refusing malformed text with a
 * reason, Base64 decoding, and the text slots with their UTF-8 check.
 */
#include "sandbox/venue_box/BoxCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sandbox::BoxCodec;

std::string textOf(const BoxCodec::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

constexpr const char* kSeed = "kiosda-frum-plateau-vintage";

TEST(BoxCodec, DiscoveryFromAKnownAddressMatchesTheReferenceDatagram) {
    const auto key = BoxCodec::key(kSeed, "192.168.1.23", "20001");
    // Sealing the discovery body as type 0 must match the reference text exactly. A four-zero-byte
    // envelope under a default key gives a fixed short text.
    EXPECT_EQ(textOf(BoxCodec::seal(0, BoxCodec::discoveryBody(), key)),
              "0EQlfeG50jEdHTGIMGCDqqA2Shn/v8pHAzAroS1e2tmhGxIj+4OJGQMwK6EtXtrZoRsSI/uDiRkDMCuhLV7a2aEbEiM9");
    EXPECT_EQ(textOf(BoxCodec::sealEnvelope({0, 0, 0, 0}, BoxCodec::Key{})), "AAAAAD09");
}

TEST(BoxCodec, OpensWhatItSeals) {
    const auto key = BoxCodec::key(kSeed, "127.0.0.1", "20001");
    for (std::uint8_t type = 0; type <= 3; ++type) {
        // For each type from 0 to 3, a body is filled with 'A' at the length bodyLength reports
        // for that type.
        BoxCodec::Bytes body(*BoxCodec::bodyLength(type), 0x41);
        // open must return this body unchanged, even though its last byte is chosen to become 0x3D
        // once scrambled with the key.
        body.back() =
            static_cast<std::uint8_t>(0x3D ^ key[(body.size() + 3) % 16]);  // ends in 0x3D scrambled
        std::string why;
        const auto opened = BoxCodec::open(BoxCodec::seal(type, body, key), key, &why);
        ASSERT_TRUE(opened) << why;
        EXPECT_EQ(opened->type, type);
        EXPECT_EQ(opened->body, body);
    }
}

TEST(BoxCodec, RefusesWhatIsNoDatagram) {
    const auto key = BoxCodec::key(kSeed, "127.0.0.1", "20001");
    const std::string good = textOf(BoxCodec::seal(3, BoxCodec::Bytes(18, 1), key));
    // Each input must be refused with a reason: empty text, a space, a line break inside a real
    // datagram, raw 0xff bytes, padding in the middle, and the sealed envelope {0, 1, 0, 0}.
    for (const std::string& text :
         {std::string(), std::string("AAAA AAA"), good.substr(0, 10) + "\n" + good.substr(10),
          std::string("\xff\xff\xff\xff"), std::string("AA=A"),
          textOf(BoxCodec::sealEnvelope({0, 1, 0, 0}, key))}) {
        std::string why;
        EXPECT_FALSE(BoxCodec::open(BoxCodec::Bytes(text.begin(), text.end()), key, &why)) << text;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(BoxCodec::unbase64("QUJD"), (BoxCodec::Bytes{'A', 'B', 'C'}));
    EXPECT_EQ(BoxCodec::unbase64("QQ=="), (BoxCodec::Bytes{'A'}));
    // One data character followed by three '=' is not valid Base64, so unbase64 returns nothing.
    EXPECT_FALSE(BoxCodec::unbase64("Q==="));
}

TEST(BoxCodec, SlotsAndUtf8) {
    BoxCodec::Bytes body(32, 0);
    // The two characters take six UTF-8 bytes. With the flag true, byte 6 is a NUL and the four
    // bytes after it are the fixed filler checked below; readText still returns the name.
    BoxCodec::putText(body, 0, 32, "张三", true);
    EXPECT_EQ(body[6], 0);
    EXPECT_EQ(textOf(BoxCodec::Bytes(body.begin() + 7, body.begin() + 11)), "q_7^");
    EXPECT_EQ(BoxCodec::readText(body, 0, 32), std::optional<std::string>("张三"));
    // An overlong encoding, an encoded surrogate and a truncated sequence are all refused.
    EXPECT_FALSE(BoxCodec::isUtf8("\xc0\xaf"));
    EXPECT_FALSE(BoxCodec::isUtf8("\xed\xa0\x80"));
    EXPECT_FALSE(BoxCodec::isUtf8("\xe5\xbc"));
    EXPECT_TRUE(BoxCodec::isUtf8("星河网咖 😀"));
}

}  // namespace
