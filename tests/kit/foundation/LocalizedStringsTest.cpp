/*
 * Checks that text lookup returns a known key's text, otherwise the given fallback, and with no
 * fallback the key itself.
 */
#include "kit/foundation/LocalizedStrings.h"

#include <gtest/gtest.h>

TEST(LocalizedStrings, KnownKeysGiveTheirTextMissingOnesTheFallbackOrTheKey) {
    EXPECT_EQ(kit::LocalizedStrings::text("NSDateCategory.text1"), "刚刚");
    EXPECT_EQ(kit::LocalizedStrings::text("no.such.key"), "no.such.key");
    EXPECT_EQ(kit::LocalizedStrings::text("no.such.key", "备用"), "备用");
}
