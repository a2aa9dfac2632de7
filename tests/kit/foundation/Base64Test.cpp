#include "kit/foundation/Base64.h"

#include <gtest/gtest.h>

#include <random>

using kit::Base64;
using kit::Data;

namespace {
Data bytes(std::string_view s) {
    return Data(s.begin(), s.end());
}
}  // namespace

TEST(Base64, EncodesAndDecodesThePublishedVectors) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64::encode(std::string_view(plain)), encoded);
        EXPECT_EQ(Base64::encode(bytes(plain)), encoded);
        EXPECT_EQ(Base64::decode(encoded), bytes(plain)) << encoded;
        EXPECT_EQ(Base64::decodeLenient(encoded), bytes(plain)) << encoded;
    }
}

TEST(Base64, StrictDecoderRefusesAnythingMalformed) {
    const char* cases[] = {
        "Zg",         // no padding
        "Zg=",        // short padding
        "Z===",       // too much padding
        "====",       //
        "Zm=v",       // "=" inside
        "Zg==Zg==",   // padding before the end
        "Zm9v YmFy",  // white space
        "Zm9v\n",     //
        "Zm9v!mFy",   // outside the alphabet
        "Zm9-YmF_",   // the URL-safe alphabet is another encoding
    };
    for (const char* text : cases) EXPECT_FALSE(Base64::decode(text)) << text;
}

TEST(Base64, LenientDecoderFollowsTheQrImageRules) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<Data> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},                   // absent text
        {"", Data{}},                                   // empty text
        {"QUJD", bytes("ABC")},                         //
        {"QU JD", bytes("ABC")},                        // a space inside
        {"QUJD!", std::nullopt},                        // an exclamation mark appended
        {"Q", std::nullopt},                            // a single letter
        {"QUJDR", std::nullopt},                        // a lone final character
        {"Zg", bytes("f")},                             // final group of two
        {"Zm8", bytes("fo")},                           // final group of three
        {"=Z=g=", bytes("f")},                          // "=" skipped wherever it stands
        {"Zm9v\r\nYmFy\t\n", bytes("foobar")},          // line breaks and tabs
        {"==== ", Data{}},                              // only skipped characters
        {"Zm9-", std::nullopt},                         // URL-safe alphabet
        {"QUJD\xc3\xa9", std::nullopt},                 // a non-ASCII character
        {std::string_view("QU\0JD", 5), std::nullopt},  // a NUL byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::decodeLenient(c.text), c.expected) << (c.text ? std::string(*c.text) : "(absent)");
    }
}

TEST(Base64, EveryByteStringSurvivesARoundTrip) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 200; ++length) {
        Data data(length);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        std::string text = Base64::encode(data);
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
        ASSERT_EQ(Base64::decode(text), data);
        ASSERT_EQ(Base64::decodeLenient(text), data);
    }
}
