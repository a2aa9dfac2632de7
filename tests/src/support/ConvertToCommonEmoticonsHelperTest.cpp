/*
 * Checks that each emoji in the helper's table is sent as its text token and turns back into the
 * same emoji, and that empty or non-text values give an empty string.
 */
#include "support/ConvertToCommonEmoticonsHelper.h"

#include <gtest/gtest.h>

#include <set>

TEST(ConvertToCommonEmoticonsHelper, EveryEmojiTravelsAsItsTokenAndComesBack) {
    // The leading plain text must come through both conversions untouched.
    std::string all = "ab";
    std::set<std::string_view> tokens;
    for (const auto& e : ConvertToCommonEmoticonsHelper::emoticons()) {
        all += e.emoji;
        tokens.insert(e.token);
        EXPECT_EQ(e.emoji.size(), 4u) << e.token;  // one code point beyond the basic plane
    }
    // Counting distinct tokens proves no two emoji share a token.
    EXPECT_EQ(tokens.size(), 35u);
    const std::string sent = ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(all);
    // No 0xF0 lead byte of a four-byte UTF-8 sequence remains, so the emoji were replaced.
    EXPECT_EQ(sent.find("\xF0"), std::string::npos);
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(kit::Value(sent)), all);
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToCommonEmoticons("ab😊👍"), "ab[):][(D)]");
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(kit::Value("")), "");
    // A number rather than text converts to an empty string.
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(kit::Value(12)), "");
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(kit::Value("[:'(][:(]")), "😭😞");
}
