#pragma once

// Every worker of the app's background pool held busy until release() (or the end of the scope),
// for tests of what must go on when no worker can be had.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "kit/foundation/RunLoop.h"

namespace testsupport {

class HeldWorkers {
public:
    // Returns once all of them are held (a test fails when they never are).
    HeldWorkers() {
        for (std::size_t i = 0; i < kit::WorkerPool::kMaxWorkers; ++i) {
            kit::BackgroundQueue::async([this] {
                std::unique_lock lock(mutex_);
                ++held_;
                open_cv_.wait(lock, [&] { return open_; });
                --held_;
            });
        }
        EXPECT_TRUE(kit::RunLoop::main().runUntil([&] {
            std::lock_guard lock(mutex_);
            return held_ == static_cast<int>(kit::WorkerPool::kMaxWorkers);
        }));
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    // Lets them go and waits until the pool has nothing left to do.
    void release() {
        {
            std::lock_guard lock(mutex_);
            if (open_) return;
            open_ = true;
        }
        open_cv_.notify_all();
        EXPECT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    }

private:
    std::mutex mutex_;
    std::condition_variable open_cv_;
    bool open_ = false;
    int held_ = 0;
};

}  // namespace testsupport
