#include "kit/crypto/Random.h"

#include <gtest/gtest.h>

namespace {

TEST(Random, GivesTheCountAskedForAndDiffersBetweenCalls) {
    auto a = kit::Random::bytes(32);
    auto b = kit::Random::bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(kit::Random::bytes(0), kit::Data{});
}

}  // namespace
