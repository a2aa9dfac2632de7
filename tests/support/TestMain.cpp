#include <gtest/gtest.h>

#include "kit/foundation/RunLoop.h"
#include "kit/net/ImageLoader.h"

namespace {
// Every test starts on a fresh virtual clock with an empty main loop, and the app's picture
// loader waits for nothing the loop dropped.
class FreshLoop : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        kit::ImageLoader::shared().cancelAll();
        kit::RunLoop::main().useVirtualClock();
    }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLoop);
    return RUN_ALL_TESTS();
}
