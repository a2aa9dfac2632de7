#include "kit/foundation/OperationQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/ThreadAllowance.h"
#include "support/FreshProcess.h"
#include "support/RefuseThreads.h"
#include "support/ScratchFolder.h"

using kit::OperationQueue;
using kit::RunLoop;

namespace {

// Operations that block until the gate opens, counting how many run at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int inside = 0, mostInside = 0, passed = 0;

    void pass() {
        std::unique_lock lock(mutex);
        mostInside = std::max(mostInside, ++inside);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --inside;
        ++passed;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    bool waitUntilInside(int count) {
        return RunLoop::main().runUntil([&] {
            std::lock_guard lock(mutex);
            return inside == count;
        });
    }
    ~Gate() { release(); }
};

// Runs `onDestroy` when the operation holding it goes.
struct OnDestroy {
    explicit OnDestroy(std::function<void()> f) : onDestroy(std::move(f)) {}
    OnDestroy(const OnDestroy&) = delete;
    ~OnDestroy() { onDestroy(); }
    std::function<void()> onDestroy;
};

}  // namespace

// Twenty operations that hang (photo reads from a host that never answers): the queue runs a few
// of them at once on threads of its own, and meanwhile a background task and another queue's
// operation run at once; once they are let go, all of them ran.
TEST(OperationQueue, BlockedOperationsHoldUpNeitherTheWorkersNorOtherQueues) {
    Gate gate;
    {
        OperationQueue photos;
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(photos.addOperation([&] { gate.pass(); }));
        ASSERT_TRUE(gate.waitUntilInside(static_cast<int>(OperationQueue::kMaxConcurrentOperations)));

        std::atomic<bool> decoded{false}, otherRan{false};
        kit::BackgroundQueue::async([&] { decoded = true; });
        OperationQueue other;
        EXPECT_TRUE(other.addOperation([&] { otherRan = true; }));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return decoded && otherRan; }));
        {
            std::lock_guard lock(gate.mutex);
            EXPECT_EQ(gate.passed, 0) << "they ran while every photo read still hung";
        }
        gate.release();
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    }
    EXPECT_EQ(gate.passed, 20);
    EXPECT_EQ(gate.mostInside, static_cast<int>(OperationQueue::kMaxConcurrentOperations));
}

// A queue that goes (its screen closed) waits for nothing: what has not started is dropped and
// never runs, what runs is told, and ends on its own thread.
TEST(OperationQueue, AQueueThatGoesDropsWhatWaitsAndTellsWhatRuns) {
    Gate gate;
    std::atomic<int> toldCancelled{0}, ranLate{0}, dropped{0};
    auto queue = std::make_unique<OperationQueue>();
    for (std::size_t i = 0; i < OperationQueue::kMaxConcurrentOperations; ++i) {
        queue->addOperation([&] {
            EXPECT_FALSE(OperationQueue::isCancelled());
            gate.pass();
            if (OperationQueue::isCancelled()) ++toldCancelled;
        });
    }
    auto marker = std::make_shared<OnDestroy>([&] { ++dropped; });
    queue->addOperation([marker, &ranLate] { ++ranLate; });
    marker.reset();
    ASSERT_TRUE(gate.waitUntilInside(static_cast<int>(OperationQueue::kMaxConcurrentOperations)));

    queue.reset();  // returns with every operation still blocked
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(OperationQueue::isCancelled()) << "only an operation's own thread is told";
    gate.release();
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    EXPECT_EQ(toldCancelled, static_cast<int>(OperationQueue::kMaxConcurrentOperations));
    EXPECT_EQ(ranLate, 0);
}

namespace {

// In the child, where the system gives no thread at all: nothing is started, the operation is
// handed back (dropped, never run) and the caller hears so; the start-up check says why the app
// cannot run. Ends with 0 when all of that held.
[[noreturn]] void queueWithoutThreads() {
    if (!testsupport::refuseThreads()) _exit(3);
    OperationQueue queue;
    bool ran = false, dropped = false;
    auto marker = std::make_shared<OnDestroy>([&] { dropped = true; });
    queue.addOperation([marker, &ran] { ran = true; });
    marker.reset();
    const bool refused = !queue.addOperation([] {});
    const auto reason = kit::ThreadAllowance::claimAtStart();
    const bool told = reason && reason->find("0 threads") != std::string::npos;
    _exit(!ran && dropped && refused && told && kit::BackgroundQueue::waitUntilIdle(1) ? 0 : 1);
}

// In the child: the pools may hold one thread. The background pool's worker takes it, so a queue
// gets none and refuses; without the limit the queue runs again.
[[noreturn]] void queueBeyondTheAllowance() {
    kit::ThreadAllowance::limitPools(1);
    std::atomic<bool> workerRan{false};
    kit::BackgroundQueue::async([&] { workerRan = true; });
    while (!workerRan) std::this_thread::yield();
    OperationQueue queue;
    const bool refused = !queue.addOperation([] {});
    bool threwForSecondWorker = false;
    {
        kit::WorkerPool pool;  // a pool of its own is held to the same allowance
        try {
            pool.add([] {});
        } catch (const std::system_error&) {
            threwForSecondWorker = true;
        }
    }
    kit::ThreadAllowance::limitPools(std::nullopt);
    std::atomic<bool> ran{false};
    const bool queued = queue.addOperation([&] { ran = true; });
    _exit(refused && threwForSecondWorker && queued && kit::BackgroundQueue::waitUntilIdle() && ran ? 0 : 1);
}

}  // namespace

TEST(OperationQueue, WithoutAThreadToBeHadTheOperationIsRefusedNotThrown) {
    testsupport::expectExitsWithZeroInAFreshProcess(queueWithoutThreads);
}

TEST(ThreadAllowance, PoolsKeepToTheirAllowance) {
    testsupport::expectExitsWithZeroInAFreshProcess(queueBeyondTheAllowance);
}

// The limits the start measures in full when one may be near, read from a system's files: the
// pids.max of the process's own control group and its ancestors (cgroup v2, and v1's pids
// hierarchy mounted from a container's part of it), and the system's limits on threads and ids.
TEST(ThreadAllowance, FindsTheLimitsThatMayBeNear) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;   // under the stand-in root
        std::optional<unsigned long long> pidsLeft, threadsLeft;  // nothing: not near
    };
    const std::string v2Mount = "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    const std::string v1Mount =
        "31 1 0:27 /docker/box /sys/fs/cgroup/pids rw shared:9 - cgroup cgroup rw,pids\n";
    const std::vector<std::pair<std::string, std::string>> roomy = {
        {"proc/loadavg", "0.1 0.2 0.3 2/300 1234\n"},
        {"proc/sys/kernel/threads-max", "100000\n"},
        {"proc/sys/kernel/pid_max", "4194304\n"}};
    auto with = [&](std::vector<std::pair<std::string, std::string>> files) {
        files.insert(files.begin(), roomy.begin(), roomy.end());
        return files;
    };
    const Case cases[] = {
        {"v2, its own group",
         with({{"proc/self/cgroup", "0::/user.slice/app\n"},
               {"proc/self/mountinfo", v2Mount},
               {"sys/fs/cgroup/user.slice/app/pids.max", "20\n"},
               {"sys/fs/cgroup/user.slice/app/pids.current", "5\n"},
               {"sys/fs/cgroup/user.slice/pids.max", "max\n"}}),
         15, std::nullopt},
        {"v2, an ancestor's",
         with({{"proc/self/cgroup", "0::/user.slice/app\n"},
               {"proc/self/mountinfo", v2Mount},
               {"sys/fs/cgroup/user.slice/app/pids.max", "max\n"},
               {"sys/fs/cgroup/user.slice/pids.max", "30\n"},
               {"sys/fs/cgroup/user.slice/pids.current", "29\n"}}),
         1, std::nullopt},
        {"v1 in a container",
         with({{"proc/self/cgroup", "9:cpu:/docker/box\n8:pids:/docker/box\n"},
               {"proc/self/mountinfo", v2Mount + v1Mount},
               {"sys/fs/cgroup/pids/pids.max", "9\n"},
               {"sys/fs/cgroup/pids/pids.current", "9\n"}}),
         0, std::nullopt},
        {"far from every limit",
         with({{"proc/self/cgroup", "0::/app\n"},
               {"proc/self/mountinfo", v2Mount},
               {"sys/fs/cgroup/app/pids.max", "10000\n"},
               {"sys/fs/cgroup/app/pids.current", "40\n"}}),
         std::nullopt, std::nullopt},
        {"the system's threads",
         {{"proc/loadavg", "0.1 0.2 0.3 2/95 1234\n"},
          {"proc/sys/kernel/threads-max", "100\n"},
          {"proc/sys/kernel/pid_max", "4194304\n"}},
         std::nullopt,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchFolder root("ovidra-limits");
        for (const auto& [path, text] : c.files) {
            std::filesystem::create_directories((root.path() / path).parent_path());
            std::ofstream(root.path() / path) << text;
        }
        std::optional<unsigned long long> pidsLeft, threadsLeft;
        for (const auto& limit : kit::ThreadAllowance::limitsNear(root.path().string())) {
            if (limit.what.find("pids.max") != std::string::npos) pidsLeft = limit.left;
            if (limit.what.find("threads-max") != std::string::npos) threadsLeft = limit.left;
        }
        EXPECT_EQ(pidsLeft, c.pidsLeft);
        EXPECT_EQ(threadsLeft, c.threadsLeft);
    }
}
