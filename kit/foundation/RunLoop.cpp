#include "kit/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "kit/foundation/ThreadAllowance.h"

namespace kit {

double RealClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

RunLoop::RunLoop() : owner_(std::this_thread::get_id()) {}

RunLoop& RunLoop::main() {
    // Never destroyed: network and worker threads may still post while the process exits.
    static RunLoop* loop = new RunLoop;
    return *loop;
}

void RunLoop::useVirtualClock(double start) {
    restart(std::make_unique<VirtualClock>(start));
}

void RunLoop::useRealClock() {
    restart(nullptr);
}

void RunLoop::restart(std::unique_ptr<VirtualClock> clock) {
    std::deque<Posted> posted;
    std::map<TimerId, TimerEntry> timers;
    {
        std::lock_guard lock(mutex_);
        virtual_ = std::move(clock);
        owner_ = std::this_thread::get_id();
        posted.swap(posted_);
        timers.swap(timers_);
        order_.clear();
        stopRequested_ = false;
    }
    // The dropped tasks go outside the lock: what they hold may post, or stop a timer, as it goes.
    // What that posts or schedules belongs to the dropped tasks too; a few rounds see it gone.
    for (int round = 0; round < 8 && (!posted.empty() || !timers.empty()); ++round) {
        posted.clear();
        timers.clear();
        std::lock_guard lock(mutex_);
        posted.swap(posted_);
        timers.swap(timers_);
        order_.clear();
    }
}

double RunLoop::now() const {
    return virtual_ ? virtual_->now() : real_.now();
}

void RunLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(Posted{std::move(task), nextPost_++, std::this_thread::get_id() == owner_});
    }
    wake_.notify_all();
}

RunLoop::TimerId RunLoop::schedule(double delay, Task task) {
    if (delay < 0 || delay != delay) delay = 0;
    std::uint64_t seq = nextSeq_++;
    double due = now() + delay;
    timers_[seq] = TimerEntry{due, seq, std::move(task)};
    order_[{due, seq}] = seq;
    return seq;
}

void RunLoop::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    order_.erase({it->second.due, it->second.seq});
    timers_.erase(it);
}

bool RunLoop::isScheduled(TimerId id) const {
    return timers_.count(id) != 0;
}

std::optional<double> RunLoop::nextTimerIn() const {
    if (order_.empty()) return std::nullopt;
    double in = order_.begin()->first.first - now();
    return in < 0 ? 0 : in;
}

bool RunLoop::runOnePosted(std::uint64_t arrivedBefore) {
    Task task;
    {
        std::lock_guard lock(mutex_);
        auto next = posted_.begin();
        while (next != posted_.end() && next->seq >= arrivedBefore && !next->fromLoopThread) ++next;
        if (next == posted_.end()) return false;
        task = std::move(next->task);
        posted_.erase(next);
    }
    if (task) task();
    return true;
}

bool RunLoop::runOneDueTimer(double upTo) {
    if (order_.empty()) return false;
    auto first = order_.begin();
    if (first->first.first > upTo) return false;
    TimerId id = first->second;
    order_.erase(first);
    auto it = timers_.find(id);
    Task task = std::move(it->second.task);
    timers_.erase(it);
    if (task) task();
    return true;
}

std::size_t RunLoop::drain(double upTo, std::uint64_t arrivedBefore) {
    // A generous bound so a timer that re-arms itself at zero delay cannot hang a test.
    constexpr std::size_t kLimit = 1'000'000;
    std::size_t ran = 0;
    while (ran < kLimit) {
        if (runOnePosted(arrivedBefore) || runOneDueTimer(upTo)) {
            ++ran;
            continue;
        }
        break;
    }
    return ran;
}

std::size_t RunLoop::runUntilIdle() {
    return drain(now());
}

std::uint64_t RunLoop::postMark() const {
    std::lock_guard lock(mutex_);
    return nextPost_;
}

std::size_t RunLoop::runOwnWorkUntilIdle(std::uint64_t mark) {
    return drain(now(), mark);
}

void RunLoop::advance(double seconds) {
    if (!virtual_) throw std::logic_error("RunLoop::advance needs the virtual clock");
    double target = virtual_->now() + (seconds > 0 ? seconds : 0);
    drain(virtual_->now());
    while (!order_.empty() && order_.begin()->first.first <= target) {
        double due = order_.begin()->first.first;
        if (due > virtual_->now()) virtual_->setNow(due);
        runOneDueTimer(due);
        drain(virtual_->now());
    }
    virtual_->setNow(target);
    drain(target);
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        drain(now());
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (!posted_.empty()) continue;
        // `done` may turn true through another thread that posts nothing here (a peer in the same
        // process answering, say), so look again every few milliseconds as well.
        std::chrono::steady_clock::time_point until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        if (deadline < until)
            until = std::chrono::time_point_cast<std::chrono::steady_clock::duration>(deadline);
        if (!virtual_ && !order_.empty()) {
            auto next = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(order_.begin()->first.first - now()));
            if (next < until) until = next;
        }
        if (wake_.wait_until(lock, until, [&] { return !posted_.empty(); })) continue;
        lock.unlock();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            drain(now());
            return done();
        }
    }
}

void RunLoop::run() {
    for (;;) {
        drain(now());
        std::unique_lock lock(mutex_);
        if (stopRequested_) {
            stopRequested_ = false;
            return;
        }
        if (!posted_.empty()) continue;
        auto pred = [&] { return !posted_.empty() || stopRequested_; };
        if (auto in = nextTimerIn(); in && !virtual_) {
            wake_.wait_for(lock, std::chrono::duration<double>(*in), pred);
        } else {
            wake_.wait(lock, pred);
        }
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

// --- Timer ---------------------------------------------------------------------------------

Timer::Timer(double interval, bool repeats, std::function<void()> action)
    : interval_(interval),
      repeats_(repeats),
      action_(std::move(action)),
      alive_(std::make_shared<bool>(true)) {}

Timer::~Timer() {
    *alive_ = false;
    invalidate();
}

std::shared_ptr<Timer> Timer::once(double seconds, std::function<void()> action) {
    std::shared_ptr<Timer> t(new Timer(seconds, false, std::move(action)));
    t->arm();
    return t;
}

std::shared_ptr<Timer> Timer::repeating(double interval, std::function<void()> action) {
    // A repeating timer never fires faster than every millisecond, like the platform's.
    std::shared_ptr<Timer> t(new Timer(interval < 0.001 ? 0.001 : interval, true, std::move(action)));
    t->arm();
    return t;
}

void Timer::arm() {
    std::weak_ptr<bool> alive = alive_;
    Timer* self = this;
    id_ = RunLoop::main().schedule(interval_, [alive, self] {
        if (alive.expired() || !*alive.lock()) return;
        self->id_ = 0;
        if (!self->valid_) return;
        if (self->repeats_)
            self->arm();
        else
            self->valid_ = false;
        // The action may drop the last handle to this timer: copy what we need first.
        auto action = self->action_;
        if (action) action();
    });
}

void Timer::invalidate() {
    valid_ = false;
    if (id_) {
        RunLoop::main().cancel(id_);
        id_ = 0;
    }
}

void Timer::fire() {
    if (!valid_) return;
    auto action = action_;
    if (!repeats_) invalidate();
    if (action) action();
}

// --- WorkerPool and BackgroundQueue ---------------------------------------------------------

WorkerPool::WorkerPool(std::size_t maxWorkers, ThreadStarter startThread)
    : maxWorkers_(maxWorkers < 1 ? 1 : maxWorkers), startThread_(std::move(startThread)) {
    if (!startThread_) startThread_ = ThreadAllowance::startPoolThread;
    threads_.reserve(maxWorkers_);  // a started thread always finds its place
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::add(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        return;  // the task goes here, outside the lock
    }
    tasks_.push_back(std::move(task));
    if (tasks_.size() > waiting_ && threads_.size() < maxWorkers_) {
        // A worker counts once its thread exists; it waits for the lock, then for a task.
        try {
            threads_.push_back(startThread_([this] { work(); }));
            ++waiting_;
        } catch (const std::system_error&) {
            if (threads_.empty()) {
                auto lost = std::move(tasks_.back());
                tasks_.pop_back();
                lock.unlock();
                throw;
            }
            // The workers there are take it in turn.
        }
    }
    lock.unlock();
    wake_.notify_one();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !tasks_.empty() || stopping_; });
        if (tasks_.empty()) {
            --waiting_;
            return;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        --waiting_;
        ++running_;
        lock.unlock();
        task();
        task = nullptr;  // what it held goes outside the lock too
        lock.lock();
        --running_;
        ++waiting_;
        if (running_ == 0 && tasks_.empty()) idle_.notify_all();
    }
}

bool WorkerPool::waitUntilIdle(double realSeconds) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::duration<double>(realSeconds),
                          [&] { return running_ == 0 && tasks_.empty(); });
}

void WorkerPool::stop() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
        threads.swap(threads_);
    }
    wake_.notify_all();
    idle_.notify_all();
    dropped.clear();
    for (auto& thread : threads) thread.join();
}

bool WorkerPool::isStopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::size_t WorkerPool::workers() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

namespace {
WorkerPool& backgroundPool() {
    static auto* pool = new WorkerPool;  // never destroyed: main stops it, static teardown may not
    return *pool;
}
}  // namespace

void BackgroundQueue::async(std::function<void()> task) {
    backgroundPool().add(std::move(task));
}

void BackgroundQueue::forEachInParallel(std::size_t count, const std::function<void(std::size_t)>& part) {
    if (count == 0) return;
    struct Parts {
        std::function<void(std::size_t)> part;
        std::size_t count = 0;
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0;
        // Runs parts until none is left to take. A worker starting after the caller returned
        // finds none, and touches nothing the caller owned.
        void runSome() {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                part(i);
                std::lock_guard lock(mutex);
                if (++done == count) finished.notify_all();
            }
        }
    };
    auto parts = std::make_shared<Parts>();
    parts->part = part;
    parts->count = count;
    for (std::size_t helper = 1; helper < count; ++helper) {
        try {
            async([parts] { parts->runSome(); });
        } catch (const std::system_error&) {
            break;  // no worker to be had: the caller runs the rest
        }
    }
    parts->runSome();
    std::unique_lock lock(parts->mutex);
    parts->finished.wait(lock, [&] { return parts->done == count; });
}

bool BackgroundQueue::waitUntilIdle(double realSeconds) {
    // An operation may hand work to the pool and a task may add an operation: idle is both at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    auto left = [&] {
        return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    };
    for (;;) {
        if (!backgroundPool().waitUntilIdle(std::max(0.0, left()))) return false;
        if (!OperationQueue::waitUntilAllIdle(std::max(0.0, left()))) return false;
        if (backgroundPool().waitUntilIdle(0)) return true;
    }
}

namespace {
std::atomic<bool> gStopping{false};
}  // namespace

void BackgroundQueue::stop() {
    // Every blocking task and operation is told at once; the queues go first, so that what waits
    // in them is dropped rather than started by a thread that another's giving up set free.
    gStopping = true;
    OperationQueue::stopAll();
    backgroundPool().stop();
}

bool BackgroundQueue::isStopping() {
    return gStopping || backgroundPool().isStopping();
}

}  // namespace kit
