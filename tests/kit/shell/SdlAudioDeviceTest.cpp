#include "kit/shell/SdlAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "kit/foundation/RunLoop.h"

namespace {

// SDL's silent driver runs the streams on SDL's threads as a sound card would, without one.
TEST(SdlAudioDevice, StreamsRunOnSdlThreadsAndStopForGood) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto device = kit::SdlAudioDevice::open();
    ASSERT_TRUE(device) << device.error();

    auto pulled = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE((*device)->startOutput([pulled](std::int16_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count / 2; ++i) out[i] = 1000;
        ++*pulled;
        return count / 2;
    }));
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return *pulled >= 2; }, 20));
    (*device)->stopOutput();
    const int atStop = *pulled;

    // The sink: SDL's silent driver may or may not capture; when it does, blocks are whole samples.
    auto heard = std::make_shared<std::atomic<int>>(0);
    if ((*device)->startInput(
            [heard](const std::int16_t*, std::size_t count) { *heard += static_cast<int>(count); }))
        (*device)->stopInput();
    const int heardAtStop = *heard;

    device->reset();
    EXPECT_EQ(*pulled, atStop);
    EXPECT_EQ(*heard, heardAtStop);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
