#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/OperationQueue.h"

namespace kit {

// The clock every timer, delay, animation, HUD duration and request time-out reads.
// Real time for the app; virtual time for tests, which only moves when a test advances it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;  // seconds
};

class RealClock final : public Clock {
public:
    double now() const override;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double start = 0) : now_(start) {}
    double now() const override { return now_; }
    void setNow(double t) { now_ = t; }

private:
    double now_;
};

// The one main loop. All app logic runs on the thread that owns it; other threads hand work
// back with post() (MainQueue::async). Timers are main-thread only.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    static RunLoop& main();

    // Switches the clock; drops every pending task and timer and makes the calling thread the
    // loop's thread. Tests call useVirtualClock() in their set-up.
    void useVirtualClock(double start = 0);
    void useRealClock();
    bool isVirtual() const { return virtual_ != nullptr; }
    double now() const;
    bool isLoopThread() const { return std::this_thread::get_id() == owner_; }

    // Thread-safe: queue a task for the loop's thread.
    void post(Task task);

    // Loop thread only. A one-shot timer firing `delay` seconds from now (0 = next turn).
    TimerId schedule(double delay, Task task);
    void cancel(TimerId id);
    bool isScheduled(TimerId id) const;
    // Seconds until the earliest timer, if any.
    std::optional<double> nextTimerIn() const;

    // Runs posted tasks and due timers until nothing is ready. Returns the number of tasks run.
    std::size_t runUntilIdle();
    // How many tasks were ever posted: a mark for runOwnWorkUntilIdle(), taken before acting.
    std::uint64_t postMark() const;
    // Runs what the loop's own thread set going since `mark`: the tasks posted before it, those
    // the loop's thread posts and the timers that come due, until none is ready. What other
    // threads posted after the mark waits for the next turn, as if it had come a moment later, so
    // whoever acted reads the state the action left (a busy indicator) before an answer racing in
    // takes it away.
    std::size_t runOwnWorkUntilIdle(std::uint64_t mark);
    // Virtual clock only: moves time forward, firing due timers in time order (then in the order
    // they were scheduled) with the clock set to each timer's time.
    void advance(double seconds);
    // Serves the loop until `done` holds or `realSeconds` of wall time passed, blocking on work that
    // other threads post (no sleeping). With the real clock, timers fire as they come due; with the
    // virtual clock time stands still. Returns whether `done` held.
    bool runUntil(const std::function<bool()>& done, double realSeconds = 60);
    // The app's loop: serves until stop() (thread-safe).
    void run();
    void stop();

private:
    RunLoop();
    struct TimerEntry {
        double due;
        std::uint64_t seq;
        Task task;
    };
    struct Posted {
        Task task;
        std::uint64_t seq;
        bool fromLoopThread;
    };
    static constexpr std::uint64_t kAnyArrival = ~std::uint64_t{0};
    void restart(std::unique_ptr<VirtualClock> clock);
    // Runs the first posted task that came before `arrivedBefore` or from the loop's thread.
    bool runOnePosted(std::uint64_t arrivedBefore = kAnyArrival);
    bool runOneDueTimer(double upTo);
    std::size_t drain(double upTo, std::uint64_t arrivedBefore = kAnyArrival);

    std::unique_ptr<VirtualClock> virtual_;
    RealClock real_;
    std::thread::id owner_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Posted> posted_;
    std::uint64_t nextPost_ = 1;
    bool stopRequested_ = false;

    std::map<std::pair<double, std::uint64_t>, TimerId> order_;  // (due, seq) -> id
    std::map<TimerId, TimerEntry> timers_;
    std::uint64_t nextSeq_ = 1;
};

// A timer on the main loop. Destroying the handle invalidates the timer, so a screen that holds
// its timers as members stops them by going away.
class Timer {
public:
    static std::shared_ptr<Timer> once(double seconds, std::function<void()> action);
    static std::shared_ptr<Timer> repeating(double interval, std::function<void()> action);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const { return valid_; }
    double interval() const { return interval_; }
    // Runs the action now; a repeating timer keeps its schedule, a one-shot one is done.
    void fire();

private:
    Timer(double interval, bool repeats, std::function<void()> action);
    void arm();
    double interval_;
    bool repeats_;
    bool valid_ = true;
    std::function<void()> action_;
    RunLoop::TimerId id_ = 0;
    std::shared_ptr<bool> alive_;
};

// Work for the main loop from anywhere.
struct MainQueue {
    static void async(std::function<void()> task) { RunLoop::main().post(std::move(task)); }
    // Perform-after-delay. Main thread only; there is no handle, so capture weakly.
    static void after(double seconds, std::function<void()> task) {
        RunLoop::main().schedule(seconds, std::move(task));
    }
};

// Worker threads started as tasks need them: a task that comes while every worker is busy gets a
// new one, up to `maxWorkers`. Tasks start in the order queued and run side by side, so one that
// blocks (a chat attachment's transfer, a recorder stopping its device) holds up no picture load
// queued behind it. Thread-safe, except that stop() and the destructor may not run on a worker.
class WorkerPool {
public:
    static constexpr std::size_t kMaxWorkers = 16;
    // Makes a worker's thread; may throw std::system_error when the system has none to give. The
    // default one keeps within the ThreadAllowance.
    using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

    explicit WorkerPool(std::size_t maxWorkers = kMaxWorkers, ThreadStarter startThread = {});
    ~WorkerPool();  // stop()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the task. When no worker exists and none can be started, the task is not kept and
    // the thread's error is thrown; with a worker running, the task waits for it.
    void add(std::function<void()> task);
    // Blocks until no task waits or runs, or `realSeconds` passed. Whether it got there.
    bool waitUntilIdle(double realSeconds);
    // Drops the tasks not started, waits for the running ones and ends the workers. Tasks added
    // later are dropped.
    void stop();
    std::size_t workers() const;
    // Whether stop() has begun: a task that blocks (a download) asks it to give up early.
    bool isStopping() const;

private:
    void work();

    const std::size_t maxWorkers_;
    ThreadStarter startThread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t waiting_ = 0;  // workers waiting for a task, or started and about to
    std::size_t running_ = 0;  // tasks being run
    bool stopping_ = false;
};

// Work off the main loop for photo compression, picture decoding, disk reads and blocking
// transfers, on the app's one WorkerPool. Results come back through MainQueue::async.
class BackgroundQueue {
public:
    static void async(std::function<void()> task);
    // Runs part(i) for each i below `count` side by side, on the calling thread and up to
    // count - 1 workers, and returns when every part has run. A part no worker has taken yet the
    // caller runs itself: it never waits for a task still queued (so it finishes even when every
    // worker is busy, or none can be had).
    static void forEachInParallel(std::size_t count, const std::function<void(std::size_t)>& part);
    // Blocks until no task waits or runs, here or on any operation queue, or `realSeconds` passed
    // (a test's data folder is removed only when no picture is being written into it). Whether it
    // got there.
    static bool waitUntilIdle(double realSeconds = 60);
    // For the end of main: drops what has not started, waits for what runs and ends the workers,
    // and the operation queues' threads likewise (OperationQueue::stopAll). The process's exit
    // handlers free what tasks use (OpenSSL's state, whichever library set it up first), so
    // nothing of the pool may run while they do.
    static void stop();
    // Whether stop() has begun: a task that would block the end asks it and gives up.
    static bool isStopping();
};

// Runs `init` exactly once per flag, also under concurrent first calls.
using OnceFlag = std::once_flag;
template <class F>
void callOnce(OnceFlag& flag, F&& init) {
    std::call_once(flag, std::forward<F>(init));
}

}  // namespace kit
