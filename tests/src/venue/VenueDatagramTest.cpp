/*
 * Checks VenueDatagram, which encodes a typed packet body under a PacketKey into a scrambled
 * datagram. It decodes a datagram back into a VenuePacket whose body holds the matching PacketData
 * type, or into a DatagramError. Decoding fails with a distinct kind when the datagram is
 * unreadable, has no body after its four-byte header, has an unknown type, or has the wrong body
 * length for its type; the error carries the type whenever the header gave one. The tests also
 * cover VenueAddress, which reads the port and IPv4 texts of an answer.
 */
#include "venue/VenueDatagram.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/foundation/Base64.h"
#include "venue/PacketFields.h"
#include "venue/PacketScrambler.h"
#include "venue/ProtocolPacket.h"
#include "venue/VenueAddress.h"

namespace {

const PacketKey kKey = derivePacketKey("kiosda-frum-plateau-vintage", "192.168.1.23", "20001");

template <class Body>
Body bodyOf(const kit::Result<VenuePacket, DatagramError>& decoded) {
    // On a failed decode it records the failure and returns a default body, so the calling test
    // goes on instead of reading an empty result.
    EXPECT_TRUE(decoded) << decoded.error().describe();
    if (!decoded) return Body{};
    const auto* body = std::get_if<Body>(&decoded->body);
    EXPECT_TRUE(body);
    return body ? *body : Body{};
}

// A result body is 18 bytes: the result code at 0 and the MAC in a 17-byte plain slot at 1.
kit::Data resultBody(std::string_view mac, std::uint8_t code = 0) {
    kit::Data body(18, 0);
    body[0] = code;
    putField(body, 1, 17, mac, SlotKind::Plain);
    return body;
}

TEST(VenueDatagram, EveryPacketTypeRoundTrips) {
    EXPECT_EQ(bodyOf<PacketData00>(VenueDatagram::decode(VenueDatagram::encode(PacketData00(), kKey), kKey))
                  .product(),
              std::optional<std::string>("kelvor-wlan-product"));

    PacketData01 answer;
    answer.setUnitCode("U1");
    answer.setUnitName("星河网咖");
    answer.setServerIp("192.168.1.1");
    answer.setServerPort("20002");
    answer.setRandomCode("abc123");
    const auto readAnswer =
        bodyOf<PacketData01>(VenueDatagram::decode(VenueDatagram::encode(answer, kKey), kKey));
    EXPECT_EQ(readAnswer.serialize(), answer.serialize());
    EXPECT_EQ(readAnswer.unitName(), std::optional<std::string>("星河网咖"));

    PacketData02 identity;
    identity.setOvidraID("440304199001051235");
    identity.setUserName("张三");
    identity.setRandomCode("abc123");
    const kit::Data identityDatagram = VenueDatagram::encode(identity, kKey);
    // The 4 header bytes plus a 556-byte body make 560, which pads to 561 and encodes as 561 / 3 *
    // 4 = 748 characters.
    EXPECT_EQ(identityDatagram.size(), 748u);
    EXPECT_EQ(bodyOf<PacketData02>(VenueDatagram::decode(identityDatagram, kKey)).serialize(),
              identity.serialize());

    const auto decoded =
        VenueDatagram::decode(VenueDatagram::encode(3, resultBody("AA:BB:CC:DD:EE:FF", 2), kKey), kKey);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, 3);
    EXPECT_EQ(bodyOf<PacketData03>(decoded).mac(), std::optional<std::string>("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(bodyOf<PacketData03>(decoded).resultCode(), 2);
}

TEST(VenueDatagram, ResultEndingInPadByteIsNotLost) {
    // The MAC's last character scrambles to 0x3D when it equals 0x3D ^ key[21 % 16]. For the
    // phone address 127.0.0.44 that is "5"; for the other case's key it is some other byte. Either
    // way the result arrives whole and its MAC slot reads as written.
    struct Case {
        const char* address;
        const char* mac;  // nullptr: the character is no hex digit
    };
    for (const Case c : {Case{"127.0.0.44", "AA:BB:CC:DD:EE:F5"}, Case{"192.168.1.23", nullptr}}) {
        const PacketKey key = derivePacketKey("kiosda-frum-plateau-vintage", c.address, "20001");
        kit::Data body = resultBody("AA:BB:CC:DD:EE:FF");
        // Body byte 17 is envelope byte 21, after the four-byte header.
        body[17] = 0x3D ^ key[5];
        const kit::Data datagram = VenueDatagram::encode(3, body, key);
        const auto raw = kit::Base64::decode(std::string(datagram.begin(), datagram.end()));
        ASSERT_TRUE(raw);
        // The 22 envelope bytes pad to 24, so the raw data holds the scrambled envelope byte at
        // index 21, followed by the padding.
        ASSERT_EQ(raw->size(), 24u);
        ASSERT_EQ((*raw)[21], 0x3D) << c.address;
        const auto decoded = VenueDatagram::decode(datagram, key);
        // For a result at its own length, decoding must keep that 0x3D byte, so the MAC slot reads
        // exactly as it was written in the body.
        EXPECT_EQ(bodyOf<PacketData03>(decoded).mac(), getField(body, 1, 17)) << c.address;
        if (c.mac) {
            EXPECT_EQ(bodyOf<PacketData03>(decoded).mac(), std::optional<std::string>(c.mac));
        }
    }
}

kit::Data text(std::string_view s) {
    return kit::Data(s.begin(), s.end());
}

TEST(VenueDatagram, BadDatagramsGiveAClearError) {
    using Kind = DatagramError::Kind;
    const std::string answer = [] {
        const kit::Data d = VenueDatagram::encode(PacketData01(), kKey);
        return std::string(d.begin(), d.end());
    }();
    kit::Data badUtf8Answer = PacketData01().serialize();
    // Puts a lone 0xC3 byte into the answer body while the answer keeps its proper length.
    badUtf8Answer[16] = 0xC3;
    struct Case {
        const char* name;
        kit::Data datagram;
        Kind kind;
        std::optional<std::uint8_t> type;
    };
    // A header with no body is too short even when its type is readable, and the error still names
    // type 1, even for only two bytes. Each wrong length sits next to one accepted elsewhere: a
    // 556-byte identity body and an 18-byte result body decode, but 554 and 17 do not. The answer
    // is tried both shorter and longer than its length.
    const Case cases[] = {
        {"empty", {}, Kind::Unreadable, std::nullopt},
        {"not Base64", text("hello, venue!"), Kind::Unreadable, std::nullopt},
        {"line break", text(answer.substr(0, 76) + "\n" + answer.substr(76)), Kind::Unreadable, std::nullopt},
        {"not UTF-8", text("\xc3\x28\xa0\xa1"), Kind::Unreadable, std::nullopt},
        {"header only", scramblePacket(kit::Data{0, 1, 0, 0}, kKey), Kind::TooShort, 1},
        {"two bytes", scramblePacket(kit::Data{0, 1}, kKey), Kind::TooShort, 1},
        {"unknown type", VenueDatagram::encode(5, kit::Data(18, 1), kKey), Kind::UnknownType, 5},
        {"discovery too long", VenueDatagram::encode(0, kit::Data(65, 1), kKey), Kind::WrongBodyLength, 0},
        {"answer 130", VenueDatagram::encode(1, kit::Data(130, 1), kKey), Kind::WrongBodyLength, 1},
        {"answer 150", VenueDatagram::encode(1, kit::Data(150, 1), kKey), Kind::WrongBodyLength, 1},
        {"identity 554", VenueDatagram::encode(2, kit::Data(554, 1), kKey), Kind::WrongBodyLength, 2},
        {"result 17", VenueDatagram::encode(3, kit::Data(17, 1), kKey), Kind::WrongBodyLength, 3},
    };
    for (const Case& c : cases) {
        const auto decoded = VenueDatagram::decode(c.datagram, kKey);
        ASSERT_FALSE(decoded) << c.name;
        const DatagramError& error = decoded.error();
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_EQ(error.type, c.type) << c.name;
        // Every error kind must produce some description text.
        EXPECT_FALSE(error.describe().empty());
    }

    // An answer with a slot that is not UTF-8 still decodes; the slot reads as missing.
    const auto decoded = VenueDatagram::decode(VenueDatagram::encode(1, badUtf8Answer, kKey), kKey);
    // A slot that is not UTF-8 does not fail the whole decode; only that field reads as nullopt.
    EXPECT_EQ(bodyOf<PacketData01>(decoded).unitName(), std::nullopt);
}

TEST(VenueDatagram, AnotherKeyDoesNotReadThePacket) {
    const PacketKey other = derivePacketKey("kiosda-frum-plateau-vintage", "192.168.1.24", "20001");
    const auto decoded =
        VenueDatagram::decode(VenueDatagram::encode(3, resultBody("AA:BB:CC:DD:EE:FF"), kKey), other);
    // Under another address's key the bytes do not unscramble into a packet that decodes.
    EXPECT_FALSE(decoded);
}

TEST(VenueDatagram, DescribesErrors) {
    // The third field is the whole envelope length. For WrongBodyLength, 139 minus the 4-byte
    // header gives the 135-byte body in the text, while TooShort names the envelope length itself.
    EXPECT_EQ((DatagramError{DatagramError::Kind::WrongBodyLength, 1, 139}).describe(),
              "venue datagram: type 1 with a body of 135 bytes");
    EXPECT_EQ((DatagramError{DatagramError::Kind::UnknownType, 5, 22}).describe(),
              "venue datagram: unknown type 5");
    EXPECT_EQ((DatagramError{DatagramError::Kind::TooShort, 1, 4}).describe(),
              "venue datagram: 4 bytes, no body");
}

TEST(VenueAddress, ReadsTheAnswersServerTexts) {
    struct PortCase {
        std::optional<std::string> text;
        std::uint16_t port;
    };
    // A port text is read as its leading digits after an optional space and sign, wrapped to 16
    // bits: 70000 - 65536 = 4464, -1 gives 65535, 99999999 mod 65536 = 57599, and 12ab gives 12. A
    // text with no leading digits, or no text at all, gives 0.
    const PortCase ports[] = {
        {"8080", 8080}, {"70000", 4464},   {"+8080", 8080}, {"-1", 65535}, {" 42", 42},
        {"12ab", 12},   {"99999999", 57599}, {"abc", 0},    {"", 0},       {std::nullopt, 0},
    };
    for (const PortCase& c : ports) EXPECT_EQ(VenueAddress::port(c.text), c.port) << c.text.value_or("(none)");

    EXPECT_EQ(VenueAddress::dottedIpv4("127.0.0.2"), std::optional<std::string>("127.0.0.2"));
    // dottedIpv4 rejects host names, a part over 255, IPv6 text, empty text and nullopt.
    for (const char* notIpv4 : {"venue.local", "127.0.0.256", "::1", ""})
        EXPECT_FALSE(VenueAddress::dottedIpv4(std::string(notIpv4))) << notIpv4;
    EXPECT_FALSE(VenueAddress::dottedIpv4(std::nullopt));
}

}  // namespace
