#include "kit/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "kit/foundation/Weak.h"
#include "support/HeldWorkers.h"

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

// Parts run side by side each run once, and the call returns when all have run, also when every
// worker is held up (the caller runs what no worker took) and from a worker itself.
TEST(BackgroundQueue, PartsRunInParallelEachOnceEvenWithEveryWorkerBusy) {
    auto runParts = [](std::size_t count) {
        std::vector<std::atomic<int>> runs(count);
        kit::BackgroundQueue::forEachInParallel(count, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    };
    runParts(0);
    runParts(1);
    runParts(7);

    {
        testsupport::HeldWorkers held;
        runParts(4);
    }

    std::atomic<bool> done{false};
    kit::BackgroundQueue::async([&] {
        runParts(5);
        done = true;
    });
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    EXPECT_TRUE(done.load());
}

namespace {
// Runs `onDestroy` when the task holding it goes.
struct OnDestroy {
    explicit OnDestroy(std::function<void()> f) : onDestroy(std::move(f)) {}
    OnDestroy(const OnDestroy&) = delete;
    ~OnDestroy() { onDestroy(); }
    std::function<void()> onDestroy;
};
}  // namespace

// A fresh clock drops the pending tasks and timers; what they hold may post or stop a timer as it
// goes (a screen's last handle, say), which neither deadlocks nor frees twice.
TEST(RunLoop, DroppedTasksMayPostAndStopTimersAsTheyGo) {
    auto& loop = RunLoop::main();
    int ran = 0;
    auto posts = std::make_shared<OnDestroy>([&] { loop.post([&] { ++ran; }); });
    loop.post([posts] {});
    auto timer = Timer::once(5, [&] { ++ran; });
    auto holdsTimer = std::make_shared<std::shared_ptr<Timer>>(std::move(timer));
    loop.schedule(1, [holdsTimer] {});
    posts.reset();
    holdsTimer.reset();
    loop.useVirtualClock();
    loop.advance(10);
    EXPECT_EQ(ran, 0) << "what the dropped tasks set going was dropped with them";
    EXPECT_FALSE(loop.nextTimerIn());
}

// The driver's actions run what the loop's own thread set going; an answer another thread posts
// meanwhile waits for the next turn, keeping its order among the other threads' tasks.
TEST(RunLoop, OwnWorkLeavesWhatOtherThreadsPostMeanwhileForTheNextTurn) {
    auto& loop = RunLoop::main();
    std::string order;
    std::thread([&] { loop.post([&] { order += "a"; }); }).join();  // there before: runs
    const auto mark = loop.postMark();
    loop.post([&] {
        order += "b";
        std::thread([&] { loop.post([&] { order += "x"; }); }).join();
        loop.post([&] { order += "c"; });
    });
    loop.schedule(0, [&] { order += "t"; });
    loop.runOwnWorkUntilIdle(mark);
    EXPECT_EQ(order, "abct");
    loop.runUntilIdle();
    EXPECT_EQ(order, "abctx");
}

TEST(WorkerPool, StopDropsWhatHasNotStartedAndWaitsForWhatRuns) {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false, open = false;
    std::atomic<int> finished{0}, ranQueued{0}, dropped{0};
    auto pool = std::make_unique<kit::WorkerPool>(1);
    pool->add([&] {
        std::unique_lock lock(mutex);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        ++finished;
    });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return started; });
    }
    // Queued behind the running one. stop() drops it, and as it goes it adds to the pool (which a
    // stopped pool drops too) and lets the running task end.
    auto marker = std::make_shared<OnDestroy>([&] {
        ++dropped;
        pool->add([&] { ++ranQueued; });
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    });
    pool->add([marker, &ranQueued] { ++ranQueued; });
    marker.reset();
    pool->stop();
    EXPECT_EQ(finished, 1) << "the running task ended before stop() returned";
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(ranQueued, 0) << "nothing queued ran";
    pool->add([&] { ++ranQueued; });
    EXPECT_TRUE(pool->waitUntilIdle(60));
    EXPECT_EQ(ranQueued, 0) << "a stopped pool runs nothing";
    EXPECT_EQ(pool->workers(), 0u);
}

// A worker counts once its thread exists: a pool whose first thread could not start still starts
// one for the next task.
TEST(WorkerPool, AWorkerIsCountedOnlyOnceItsThreadExists) {
    std::atomic<bool> failing{true};
    kit::WorkerPool pool(1, [&](std::function<void()> work) {
        if (failing) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(work));
    });
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.add([&] { ++ran; }), std::system_error);
    EXPECT_EQ(pool.workers(), 0u);
    failing = false;
    pool.add([&] { ++ran; });
    ASSERT_TRUE(pool.waitUntilIdle(60));
    EXPECT_EQ(ran, 1) << "the task the failed start gave back never ran; the next one did";
    EXPECT_EQ(pool.workers(), 1u);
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
