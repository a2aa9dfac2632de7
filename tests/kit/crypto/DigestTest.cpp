#include "kit/crypto/Digest.h"

#include <gtest/gtest.h>

#include "kit/crypto/Bytes.h"

namespace {

using kit::Digest;

TEST(Digest, Md5MatchesTheRfc1321Suite) {
    struct Case {
        const char* message;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Digest::md5Hex(c.message), c.hex) << c.message;
}

TEST(Digest, Md5InBothCasesAndRaw) {
    EXPECT_EQ(Digest::md5Hex("abc", Digest::HexCase::Upper), "900150983CD24FB0D6963F7D28E17F72");
    kit::Data raw = Digest::md5("abc");
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(raw[0], 0x90);
    EXPECT_EQ(raw[15], 0x72);
    EXPECT_EQ(Digest::md5(kit::bytesOf("abc")), raw);
    // UTF-8 bytes are digested as they are.
    EXPECT_EQ(Digest::md5Hex("中"), Digest::hex(Digest::md5(kit::Data{0xE4, 0xB8, 0xAD})));
}

TEST(Digest, ShaMatchesFips180Examples) {
    const char* twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 448 bits
    EXPECT_EQ(Digest::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Digest::sha1Hex(twoBlocks), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Digest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest::sha256Hex(twoBlocks),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Digest::sha1("abc").size(), 20u);
    EXPECT_EQ(Digest::hex(Digest::sha256("abc"), Digest::HexCase::Upper),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

}  // namespace
