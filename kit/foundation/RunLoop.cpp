#include "kit/foundation/RunLoop.h"

#include <chrono>
#include <stdexcept>
#include <vector>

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
    std::lock_guard lock(mutex_);
    virtual_ = std::make_unique<VirtualClock>(start);
    owner_ = std::this_thread::get_id();
    posted_.clear();
    timers_.clear();
    order_.clear();
    stopRequested_ = false;
}

void RunLoop::useRealClock() {
    std::lock_guard lock(mutex_);
    virtual_.reset();
    owner_ = std::this_thread::get_id();
    posted_.clear();
    timers_.clear();
    order_.clear();
    stopRequested_ = false;
}

double RunLoop::now() const {
    return virtual_ ? virtual_->now() : real_.now();
}

void RunLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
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

bool RunLoop::runOnePosted() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return false;
        task = std::move(posted_.front());
        posted_.pop_front();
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

std::size_t RunLoop::drain(double upTo) {
    // A generous bound so a timer that re-arms itself at zero delay cannot hang a test.
    constexpr std::size_t kLimit = 1'000'000;
    std::size_t ran = 0;
    while (ran < kLimit) {
        if (runOnePosted() || runOneDueTimer(upTo)) {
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

// --- BackgroundQueue ------------------------------------------------------------------------

namespace {
// Workers are started as tasks need them: a task that comes while every worker is busy gets a new
// one, up to kMaxWorkers. Some tasks block for seconds (a chat attachment's transfer, a recorder
// stopping its device), and the picture loads queued behind them must not wait for those.
class Pool {
public:
    static constexpr std::size_t kMaxWorkers = 16;
    static Pool& shared() {
        static Pool* pool = new Pool;  // never destroyed: workers may outlive static teardown
        return *pool;
    }
    void add(std::function<void()> task) {
        bool grow = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            grow = tasks_.size() > idle_ && workers_ < kMaxWorkers;
            if (grow) ++workers_;
        }
        if (grow) std::thread([this] { work(); }).detach();
        cv_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                cv_.wait(lock, [&] { return !tasks_.empty(); });
                --idle_;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;  // workers waiting for a task
};
}  // namespace

void BackgroundQueue::async(std::function<void()> task) {
    Pool::shared().add(std::move(task));
}

}  // namespace kit
