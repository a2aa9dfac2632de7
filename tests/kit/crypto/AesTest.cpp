/*
 * Checks kit::Aes in CBC mode against NIST SP 800-38A vectors for 128-, 192- and 256-bit keys,
 * with and without PKCS#7 padding. It then checks that bad keys, IVs, lengths and padding give
 * nothing. Finally it checks that a kept CbcEncryptor gives what one-shot encryptCbc gives.
 * fromHex turns the vectors into bytes, and results are compared as hex text.
 */
#include "kit/crypto/Aes.h"

#include <gtest/gtest.h>

#include "kit/crypto/Bytes.h"
#include "kit/crypto/Digest.h"

namespace {

using kit::Aes;
using kit::Data;

Data fromHex(std::string_view hex) {
    Data out;
    // Two hex digits per byte; an odd trailing digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::string toHex(const Data& d) {
    return kit::Digest::hex(d);
}

// NIST SP 800-38A, F.2: four blocks of plain text, one IV, three key sizes.
const Data kIv = fromHex("000102030405060708090a0b0c0d0e0f");
// 64 bytes, so four 16-byte blocks.
const Data kPlain = fromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

struct Vector {
    const char* name;
    const char* key;
    const char* cipher;
};
// Keys of 16, 24 and 32 bytes, each with the four-block cipher text for kPlain and kIv.
const Vector kVectors[] = {
    {"F.2.1 CBC-AES128", "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"F.2.3 CBC-AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"F.2.5 CBC-AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(Aes, CbcMatchesNistVectorsWithoutPadding) {
    for (const Vector& v : kVectors) {
        Data key = fromHex(v.key);
        // Without padding, 64 bytes in give exactly 64 out, so the whole cipher must equal the
        // vector.
        auto cipher = Aes::encryptCbc(kPlain, key, kIv, Aes::Padding::None);
        ASSERT_TRUE(cipher) << v.name;
        EXPECT_EQ(toHex(*cipher), v.cipher) << v.name;
        auto plain = Aes::decryptCbc(fromHex(v.cipher), key, kIv, Aes::Padding::None);
        ASSERT_TRUE(plain) << v.name;
        EXPECT_EQ(*plain, kPlain) << v.name;
    }
}

TEST(Aes, Pkcs7AddsAWholeBlockToWholeBlocksAndRoundTrips) {
    for (const Vector& v : kVectors) {
        Data key = fromHex(v.key);
        auto cipher = Aes::encryptCbc(kPlain, key, kIv);
        ASSERT_TRUE(cipher) << v.name;
        // A whole-block input gains a full padding block, 64 becoming 80; the first 64 bytes still
        // match the vector because each CBC block depends only on the blocks before it.
        ASSERT_EQ(cipher->size(), kPlain.size() + 16) << v.name;
        EXPECT_EQ(toHex(Data(cipher->begin(), cipher->begin() + 64)), v.cipher) << v.name;
        EXPECT_EQ(Aes::decryptCbc(*cipher, key, kIv), kPlain) << v.name;
    }
    Data key = fromHex(kVectors[2].key);
    // Byte lengths 0, 1, 18, 16 and 6 (two 3-byte UTF-8 characters) give cipher sizes 16, 16, 32,
    // 32 and 16.
    for (std::string_view text : {"", "a", "110105194912310021", "exactly 16 bytes", "张三"}) {
        auto cipher = Aes::encryptCbc(kit::bytesOf(text), key, kIv);
        ASSERT_TRUE(cipher) << text;
        EXPECT_EQ(cipher->size(), (text.size() / 16 + 1) * 16) << text;
        auto plain = Aes::decryptCbc(*cipher, key, kIv);
        ASSERT_TRUE(plain) << text;
        EXPECT_EQ(kit::textFrom(*plain), text);
    }
}

TEST(Aes, ErrorsGiveNothing) {
    Data key = fromHex(kVectors[0].key);
    Data cipher = fromHex(kVectors[0].cipher);
    // The vector's last plain block ends in 0x10 but is no padding block: a padding error.
    EXPECT_FALSE(Aes::decryptCbc(cipher, key, kIv));
    // 20 bytes is not a whole number of blocks.
    EXPECT_FALSE(Aes::decryptCbc(Data(cipher.begin(), cipher.begin() + 20), key, kIv));  // not whole blocks
    EXPECT_FALSE(Aes::decryptCbc(Data{}, key, kIv));
    // 17 bytes cannot be encrypted without padding.
    EXPECT_FALSE(Aes::encryptCbc(Data(17), key, kIv, Aes::Padding::None));
    // AES takes only 16-, 24- and 32-byte keys, and each size here falls between or outside them.
    for (std::size_t size : {0, 8, 15, 17, 31, 33}) {
        EXPECT_FALSE(Aes::encryptCbc(kPlain, Data(size), kIv)) << size;
        EXPECT_FALSE(Aes::decryptCbc(cipher, Data(size), kIv, Aes::Padding::None)) << size;
    }
    // The IV must be exactly 16 bytes, so both a shorter and a longer one fail.
    EXPECT_FALSE(Aes::encryptCbc(kPlain, key, Data(15)));
    EXPECT_FALSE(Aes::encryptCbc(kPlain, key, Data(32)));
    // After a failure the next call works as usual (no leftover OpenSSL error state).
    EXPECT_EQ(Aes::decryptCbc(cipher, key, kIv, Aes::Padding::None), kPlain);
}

}  // namespace

// One encryptor for many texts gives what a fresh encryption of each gives: every text starts from
// its own IV, whatever came before (a text that ended mid-block, another IV).
TEST(Aes, AKeptEncryptorMatchesAFreshEncryptionOfEachText) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.name);
        const Data key = fromHex(v.key);
        // One encryptor per key is reused across 14 encryptions: 7 sizes times 2 IVs.
        Aes::CbcEncryptor encryptor(key);
        ASSERT_TRUE(encryptor.valid());
        const Data otherIv = fromHex("f0e0d0c0b0a090807060504030201000");
        for (std::size_t size : {0, 1, 15, 16, 17, 33, 64}) {
            for (const Data& iv : {kIv, otherIv}) {
                const Data plain(kPlain.begin(), kPlain.begin() + static_cast<std::ptrdiff_t>(size));
                // cipherSize leaves room for the padded output; encrypt reports the bytes written,
                // and out is cut to that count.
                Data out(Aes::CbcEncryptor::cipherSize(size));
                const auto written = encryptor.encrypt(plain, iv, out);
                ASSERT_TRUE(written) << size;
                out.resize(*written);
                EXPECT_EQ(out, Aes::encryptCbc(plain, key, iv)) << size;
            }
        }
    }
    // A 20-byte key makes the encryptor invalid, and encrypting with it fails.
    Aes::CbcEncryptor wrongKey(Data(20));
    EXPECT_FALSE(wrongKey.valid());
    Data out(32);
    EXPECT_FALSE(wrongKey.encrypt(kPlain, kIv, out));
    Aes::CbcEncryptor encryptor(fromHex(kVectors[0].key));
    EXPECT_FALSE(encryptor.encrypt(kPlain, Data(8), out));  // a short IV
    // out holds 32 bytes, but 64 bytes plus a padding block need 80.
    EXPECT_FALSE(encryptor.encrypt(kPlain, kIv, out));      // no room for 64 bytes and the padding
    // The moved-to encryptor keeps the key it took over and works once given room.
    Aes::CbcEncryptor moved = std::move(encryptor);
    out.resize(Aes::CbcEncryptor::cipherSize(kPlain.size()));
    EXPECT_TRUE(moved.encrypt(kPlain, kIv, out));
}
