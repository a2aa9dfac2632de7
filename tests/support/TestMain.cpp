#include <gtest/gtest.h>

#include "kit/foundation/RunLoop.h"

namespace {
// Every test starts on a fresh virtual clock with an empty main loop.
class FreshLoop : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kit::RunLoop::main().useVirtualClock(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLoop);
    return RUN_ALL_TESTS();
}
