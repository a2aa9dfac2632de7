#include <gtest/gtest.h>

#include "kit/foundation/RunLoop.h"
#include "kit/net/HttpSession.h"
#include "kit/net/ImageLoader.h"
#include "kit/services/chat/ChatClient.h"

namespace {
// Every test starts on a fresh virtual clock with an empty main loop, the app's picture loader
// waits for nothing the loop dropped, and the app's messaging client is made anew on first use (an
// earlier test's client keeps that test's data folder, and would bring it back to open its store).
class FreshLoop : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        kit::ImageLoader::shared().cancelAll();
        kit::ChatClient::setShared(nullptr);
        kit::RunLoop::main().useVirtualClock();
    }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLoop);
    const int result = RUN_ALL_TESTS();
    // Nothing of ours may run while the process ends, as in the app's main: the exit handlers free
    // what our threads use (OpenSSL's state, whichever library set it up first).
    kit::ChatClient::setShared(nullptr);
    kit::BackgroundQueue::stop();
    kit::HttpSession::stop();
    return result;
}
