#include "kit/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "kit/foundation/Weak.h"

using kit::RunLoop;
using kit::Timer;

TEST(RunLoop, AdvanceFiresTimersInTimeThenSchedulingOrder) {
    auto& loop = RunLoop::main();
    std::string order;
    loop.schedule(2, [&] { order += "c"; });
    loop.schedule(1, [&] { order += "a"; });
    loop.schedule(1, [&] { order += "b"; });
    loop.advance(1.5);
    EXPECT_EQ(order, "ab");
    EXPECT_DOUBLE_EQ(loop.now(), 1.5);
    loop.advance(0.5);
    EXPECT_EQ(order, "abc");
}

TEST(RunLoop, TimerSeesTheClockAtItsOwnDueTime) {
    auto& loop = RunLoop::main();
    double seen = -1;
    loop.schedule(3, [&] { seen = loop.now(); });
    loop.advance(10);
    EXPECT_DOUBLE_EQ(seen, 3);
}

TEST(Timer, RepeatingTimerFiresEachIntervalUntilItsHandleGoes) {
    int fired = 0;
    auto timer = Timer::repeating(0.5, [&] { ++fired; });
    RunLoop::main().advance(2.0);
    EXPECT_EQ(fired, 4);
    timer.reset();
    RunLoop::main().advance(2.0);
    EXPECT_EQ(fired, 4);
}

TEST(Timer, InvalidateFromInsideTheActionStopsRepeating) {
    int fired = 0;
    std::shared_ptr<Timer> timer;
    timer = Timer::repeating(1, [&] {
        if (++fired == 2) timer->invalidate();
    });
    RunLoop::main().advance(10);
    EXPECT_EQ(fired, 2);
}

TEST(Timer, ActionMayDropTheLastHandle) {
    int fired = 0;
    std::shared_ptr<Timer> timer;
    timer = Timer::once(1, [&] {
        ++fired;
        timer.reset();
    });
    RunLoop::main().advance(2);
    EXPECT_EQ(fired, 1);
}

TEST(MainQueue, WorkPostedFromAnotherThreadRunsOnTheLoopThread) {
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    kit::BackgroundQueue::async([&] {
        kit::MainQueue::async([&] {
            ranOn = std::this_thread::get_id();
            done = true;
        });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(BackgroundQueue, TasksThatBlockHoldUpNoOthers) {
    // Four transfers that hang (chat attachments on a dead line, say) and then a picture to
    // decode: the picture is done while they still hang.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> blocked{0};
    std::atomic<bool> decoded{false};
    for (int i = 0; i < 4; ++i) {
        kit::BackgroundQueue::async([&] {
            std::unique_lock lock(mutex);
            ++blocked;
            cv.wait(lock, [&] { return open; });
            --blocked;
        });
    }
    kit::BackgroundQueue::async([&] { decoded = true; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return decoded.load() && blocked == 4; }));
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return blocked == 0; }));
}

namespace {
struct Screen : std::enable_shared_from_this<Screen> {
    int taps = 0;
    void tap() { ++taps; }
};
}  // namespace

TEST(WeakCall, CallbackOfAScreenThatIsGoneDoesNothing) {
    auto screen = std::make_shared<Screen>();
    auto call = kit::weakCall(screen.get(), &Screen::tap);
    call();
    EXPECT_EQ(screen->taps, 1);
    std::weak_ptr<Screen> watch = screen;
    screen.reset();
    EXPECT_TRUE(watch.expired());
    call();  // must not touch freed memory
}
