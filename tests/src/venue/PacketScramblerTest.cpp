/*
 * Checks the scrambler that turns an envelope of bytes into a text datagram and back.
 * scramblePacket pads the envelope with 0x3D bytes to a multiple of three, combines byte i with
 * key[i % 16], and Base64-encodes the result. unscramblePacket and unscrambleDatagram decode
 * strictly, unscramble, and strip trailing 0x3D bytes, though a known packet type at its own
 * length keeps a last byte that scrambles to 0x3D. Without an explicit key both directions use the
 * process-wide packetKey, so a test that sets it clears it again at the end.
 */
#include "venue/PacketScrambler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "kit/foundation/Base64.h"
#include "venue/PacketData00.h"
#include "venue/PacketKey.h"
#include "venue/ProtocolPacket.h"

namespace {

kit::Data bytesOf(std::string_view text) {
    return kit::Data(text.begin(), text.end());
}

std::string textOf(const kit::Data& data) {
    return std::string(data.begin(), data.end());
}

const PacketKey kZeroKey{};

PacketKey sampleKey() {
    return derivePacketKey("kiosda-frum-plateau-vintage", "192.168.1.23", "20001");
}

TEST(PacketScrambler, PadsToAMultipleOfThree) {
    struct Case {
        std::size_t in, out;
    };
    // Sizes rise to the next multiple of three with 0x3D bytes: 68 gains one byte to make 69, 22
    // gains two to make 24, and 24 and 0 stay as they are.
    for (const Case c :
         {Case{68, 69}, Case{140, 141}, Case{560, 561}, Case{22, 24}, Case{24, 24}, Case{0, 0}}) {
        const kit::Data padded = padForBase64(kit::Data(c.in, 0x11));
        ASSERT_EQ(padded.size(), c.out) << c.in;
        EXPECT_TRUE(std::all_of(padded.begin() + static_cast<long>(c.in), padded.end(),
                                [](auto b) { return b == 0x3D; }));
    }
}

TEST(PacketScrambler, AllZeroKeyIsPlainBase64OfThePaddedBytes) {
    // Four bytes gain two 0x3D bytes to make six, and six bytes encode to the eight characters
    // shown.
    EXPECT_EQ(textOf(scramblePacket(kit::Data{0, 0, 0, 0}, kZeroKey)), "AAAAAD09");
}

TEST(PacketScrambler, WithoutAKeyTheProcessKeyIsUsed) {
    // packetKey is process-wide state shared with other tests. It is cleared here and again at the
    // end so that no key carries over between tests.
    packetKey = {};
    EXPECT_EQ(textOf(scramblePacket(kit::Data{0, 0, 0, 0})), "AAAAAD09");

    const PacketKey expected = derivePacketKey("kiosda-frum-plateau-vintage", "127.0.0.23", "20001");
    // This overload writes the derived key into packetKey, after which the keyless scramblePacket
    // and both unscramble calls use it.
    derivePacketKey(packetKey, "kiosda-frum-plateau-vintage", "127.0.0.23", "20001");
    EXPECT_EQ(packetKey, expected);
    const kit::Data envelope{0, 3, 0, 0, 0x41, 0x42, 0x43};
    const kit::Data datagram = scramblePacket(envelope);
    EXPECT_EQ(datagram, scramblePacket(envelope, expected));
    EXPECT_EQ(unscramblePacket(datagram), envelope);
    EXPECT_EQ(unscrambleDatagram(datagram), envelope);

    // A derivation for another address replaces the key: the old datagram no longer reads back.
    derivePacketKey(packetKey, "kiosda-frum-plateau-vintage", "127.0.0.24", "20001");
    EXPECT_NE(unscramblePacket(datagram), envelope);
    packetKey = {};
}

TEST(PacketScrambler, DiscoveryDatagramFromAKnownAddress) {
    // Worked out independently of this code for the phone address 192.168.1.23.
    ProtocolPacket packet;
    packet.setData(PacketData00().serialize());
    const kit::Data datagram = scramblePacket(packet.serialize(), sampleKey());
    EXPECT_EQ(textOf(datagram),
              "0EQlfeG50jEdHTGIMGCDqqA2Shn/v8pHAzAroS1e2tmhGxIj+4OJGQMwK6EtXtrZoRsSI/uDiRkDMCuhLV7a2aEbEiM9");
}

TEST(PacketScrambler, DatagramLengthsOfTheFourPackets) {
    const PacketKey key = sampleKey();
    struct Case {
        std::size_t envelope, datagram;
    };
    // Each datagram length is the Base64 length of the padded envelope: 68 pads to 69, and 69 / 3
    // * 4 = 92; likewise 141 gives 188, 561 gives 748 and 24 gives 32. Because the padded length
    // is a multiple of three, no '=' ever appears.
    for (const Case c : {Case{68, 92}, Case{140, 188}, Case{560, 748}, Case{22, 32}}) {
        kit::Data envelope(c.envelope);
        for (std::size_t i = 0; i < envelope.size(); ++i) envelope[i] = static_cast<std::uint8_t>(i * 7);
        const kit::Data datagram = scramblePacket(envelope, key);
        EXPECT_EQ(datagram.size(), c.datagram) << c.envelope;
        EXPECT_EQ(std::count(datagram.begin(), datagram.end(), '='), 0) << c.envelope;
        EXPECT_EQ(unscramblePacket(datagram, key), envelope) << c.envelope;
    }
}

// An envelope of `length` bytes with `type` whose last scrambled byte is 0x3D.
kit::Data envelopeEndingInPad(std::size_t length, std::uint8_t type, const PacketKey& key) {
    kit::Data envelope(length, 0x20);
    envelope[0] = 0;
    envelope[1] = type;
    // Byte i is scrambled with key[i % 16], so this value makes the envelope's last scrambled byte
    // 0x3D, the same value as the padding.
    envelope.back() = 0x3D ^ key[(length - 1) % 16];
    return envelope;
}

TEST(PacketScrambler, KnownPacketEndingInPadByteSurvives) {
    const PacketKey key = sampleKey();
    for (std::uint8_t type = 0; type <= 3; ++type) {
        // For each known type at its own length, the trailing 0x3D that belongs to the envelope
        // must not be stripped along with the padding.
        const std::size_t length = *ProtocolPacket::envelopeLength(type);
        const kit::Data envelope = envelopeEndingInPad(length, type, key);
        EXPECT_EQ(unscramblePacket(scramblePacket(envelope, key), key), envelope) << int(type);
    }
}

TEST(PacketScrambler, UnknownTypesLoseEveryTrailingPadByte) {
    const PacketKey key = sampleKey();
    // Type 9, 22 bytes, the last three scrambled bytes 0x3D: all of them go, with the padding.
    kit::Data envelope(22, 0x41);
    envelope[1] = 9;
    for (std::size_t i = 19; i < 22; ++i) envelope[i] = 0x3D ^ key[i % 16];
    // The 22 bytes gain two padding bytes. Bytes 19 to 21 also scramble to 0x3D, so five trailing
    // 0x3D bytes are stripped and 19 bytes remain.
    const kit::Data back = unscramblePacket(scramblePacket(envelope, key), key);
    EXPECT_EQ(back, kit::Data(envelope.begin(), envelope.begin() + 19));

    // A known type at a length that is not its own keeps the plain rule too, so a result body of
    // 17 bytes ending in 0x3D does not grow back to 18.
    kit::Data shortResult = envelopeEndingInPad(21, ProtocolPacket::kResult, key);
    EXPECT_EQ(unscramblePacket(scramblePacket(shortResult, key), key).size(), 20u);

    // All padding: nothing left.
    EXPECT_TRUE(unscramblePacket(bytesOf("PT09"), kZeroKey).empty());
}

TEST(PacketScrambler, UnreadableDatagramsGiveEmptyData) {
    const PacketKey key = sampleKey();
    const std::string good = textOf(scramblePacket(kit::Data(22, 1), key));
    const std::string cases[] = {
        "",
        good.substr(0, 16) + "\n" + good.substr(16),
        good.substr(0, 16) + "\r\n" + good.substr(16),
        good + " ",
        good.substr(0, 31),           // not a multiple of four
        "AAAA*AAA",                   // outside the alphabet
        "\xff\xfe\xfd\xfc",           // not UTF-8
        std::string("AAAA\0AAA", 8),  // NUL inside
        "====",
    };
    for (const std::string& text : cases) {
        // unscramblePacket signals failure with empty data and unscrambleDatagram with an empty
        // optional; both must reject the same texts.
        EXPECT_TRUE(unscramblePacket(bytesOf(text), key).empty()) << text;
        EXPECT_FALSE(unscrambleDatagram(bytesOf(text), key)) << text;
    }
}

TEST(PacketScrambler, AgreesWithThePlainBase64Codec) {
    // With the zero key the datagram is the standard Base64 of the padded bytes, and reading
    // accepts exactly what the strict decoder accepts.
    std::uint32_t seed = 12345;
    for (std::size_t length = 1; length < 64; ++length) {
        kit::Data envelope(length);
        // A fixed linear congruential generator gives repeatable pseudo-random envelopes of 1 to
        // 63 bytes, which covers every remainder modulo three.
        for (auto& b : envelope) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        const kit::Data datagram = scramblePacket(envelope, kZeroKey);
        EXPECT_EQ(textOf(datagram), kit::Base64::encode(padForBase64(envelope))) << length;
    }
    const std::string texts[] = {"QQ==",   "QUI=",  "QUJD", "Q===", "QQ=A",     "=QQQ",    "QUJDRA==",
                                 "QUJD\n", "QU JD", "QUJ-", "QUJ_", "QUJDRE==", "QUJDRR=="};
    for (const std::string& text : texts) {
        const auto ours = unscrambleDatagram(bytesOf(text), kZeroKey);
        const auto plain = kit::Base64::decode(text);
        ASSERT_EQ(ours.has_value(), plain.has_value()) << text;
        if (!plain) continue;
        kit::Data stripped = *plain;
        while (!stripped.empty() && stripped.back() == 0x3D) stripped.pop_back();
        EXPECT_EQ(*ours, stripped) << text;
    }
}

TEST(PacketScrambler, DumpHexPrintsLowerCaseWithoutLeadingZerosToStandardOutput) {
    testing::internal::CaptureStdout();
    dumpHex(kit::Data{0x0A, 0xFF, 0x00});
    dumpHex(kit::Data{});
    // Flushes the stdio buffer so the printed text reaches the capture before it is read.
    std::fflush(stdout);
    // Each byte prints in lowercase hex without a leading zero and is followed by a space, and
    // each call ends with a newline, so the empty buffer adds a bare newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a ff 0 \n\n");
}

}  // namespace
