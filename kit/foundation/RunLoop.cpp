#include "kit/foundation/RunLoop.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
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

// --- ThreadAllowance ----------------------------------------------------------------------------

namespace {
std::atomic<std::size_t> gPoolThreadLimit{SIZE_MAX};
std::atomic<std::size_t> gPoolThreads{0};

std::system_error noThread() {
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                             "no thread left for the pools");
}
}  // namespace

namespace {

std::optional<unsigned long long> numberIn(const std::string& path) {
    std::ifstream in(path);
    unsigned long long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// Every task the system runs, from /proc/loadavg's "running/total".
std::optional<unsigned long long> tasksRunning(const std::string& root) {
    std::ifstream in(root + "/proc/loadavg");
    std::string averages[3], tasks;
    in >> averages[0] >> averages[1] >> averages[2] >> tasks;
    const auto slash = tasks.find('/');
    if (!in || slash == std::string::npos) return std::nullopt;
    return std::strtoull(tasks.c_str() + slash + 1, nullptr, 10);
}

// The folders of the control groups that count this process's tasks, each with its ancestors up
// to its mount: cgroup v2's, and v1's pids hierarchy where it is mounted.
std::vector<std::string> pidsGroupFolders(const std::string& root) {
    struct Mount {
        std::string root, point;
        bool unified, pids;
    };
    std::vector<Mount> mounts;
    std::ifstream mountInfo(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(mountInfo, line);) {
        // id parent major:minor root point options [optional fields] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, point, options, field;
        fields >> id >> parent >> device >> mountRoot >> point >> options;
        while (fields >> field && field != "-") {
        }
        std::string type, source, super;
        fields >> type >> source >> super;
        const bool pids = type == "cgroup" && ("," + super + ",").find(",pids,") != std::string::npos;
        if (type == "cgroup2" || pids) mounts.push_back({mountRoot, root + point, type == "cgroup2", pids});
    }
    std::vector<std::string> folders;
    std::ifstream groups(root + "/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // hierarchy-id:controllers:path; cgroup v2's is "0::path"
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        const bool unified = line.compare(0, first, "0") == 0 && controllers.empty();
        const bool pids = ("," + controllers + ",").find(",pids,") != std::string::npos;
        if (!unified && !pids) continue;
        for (const auto& mount : mounts) {
            if (mount.unified != unified || (!unified && !mount.pids)) continue;
            if (mount.root != "/" && path != mount.root && path.rfind(mount.root + "/", 0) != 0) continue;
            std::string inside = mount.root == "/" ? path : path.substr(mount.root.size());
            for (;;) {
                folders.push_back(mount.point + inside);
                if (inside.empty() || inside == "/") break;
                inside.erase(inside.rfind('/'));
            }
            break;
        }
    }
    return folders;
}

}  // namespace

std::vector<ThreadAllowance::Limit> ThreadAllowance::limitsNear(const std::string& root) {
    std::vector<Limit> near;
    auto weigh = [&](const char* what, unsigned long long limit, unsigned long long used) {
        const unsigned long long left = limit > used ? limit - used : 0;
        if (left < kWanted) near.push_back({what, left});
    };
    const auto tasks = tasksRunning(root);
    // The user's own tasks are not counted anywhere cheap to read: every task the system runs
    // stands for them, which can only overstate how near the limit is.
    rlimit processes{};
    if (::getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY)
        weigh("the limit on processes, ulimit -u", processes.rlim_cur, tasks.value_or(ULLONG_MAX));
    if (tasks) {
        if (const auto threadsMax = numberIn(root + "/proc/sys/kernel/threads-max"))
            weigh("the system's limit on threads, kernel.threads-max", *threadsMax, *tasks);
        if (const auto pidMax = numberIn(root + "/proc/sys/kernel/pid_max"))
            weigh("the system's limit on process ids, kernel.pid_max", *pidMax, *tasks);
    }
    // A container's or a service's limit on tasks ("max" where there is none); an ancestor's
    // holds as well.
    for (const auto& folder : pidsGroupFolders(root)) {
        const auto max = numberIn(folder + "/pids.max");
        if (!max) continue;
        weigh("the control group's limit on tasks, pids.max", *max,
              numberIn(folder + "/pids.current").value_or(*max));
    }
    std::sort(near.begin(), near.end(), [](const Limit& a, const Limit& b) { return a.left < b.left; });
    return near;
}

std::optional<std::string> ThreadAllowance::claimAtStart() {
    // Most systems leave far more threads than the app can use: one thread started says any can be
    // had at all, and only a limit that may be near is measured in full (a thread costs the start
    // a tenth of a millisecond on a busy machine).
    const auto near = limitsNear();
    std::size_t given = probe(1);
    if (given == 1 && near.empty()) return std::nullopt;
    if (given == 1) given = probe(kWanted);
    if (given == kWanted) return std::nullopt;
    if (given > kBesidePools) {
        limitPools(given - kBesidePools);
        return std::nullopt;
    }
    std::string which;
    for (const auto& limit : near) which += (which.empty() ? "" : ", or ") + limit.what;
    return "the system gives this program " + std::to_string(given) + " thread" + (given == 1 ? "" : "s") +
           " beside its first; it needs at least " + std::to_string(kBesidePools + 1) + " (" +
           (which.empty() ? "a limit on processes or threads" : which + ",") + " may be too low)";
}

std::size_t ThreadAllowance::probe(std::size_t wanted) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    } gate;
    auto waitAtGate = [](void* arg) -> void* {
        auto& g = *static_cast<Gate*>(arg);
        std::unique_lock lock(g.mutex);
        g.opened.wait(lock, [&] { return g.open; });
        return nullptr;
    };
    // Small stacks: the threads only wait, and the probe should cost the start next to nothing.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(PTHREAD_STACK_MIN, 64 * 1024));
    std::vector<pthread_t> started;
    started.reserve(wanted);
    while (started.size() < wanted) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, waitAtGate, &gate) != 0) break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t thread : started) pthread_join(thread, nullptr);
    return started.size();
}

void ThreadAllowance::limitPools(std::optional<std::size_t> threads) {
    gPoolThreadLimit = threads.value_or(SIZE_MAX);
}

std::thread ThreadAllowance::startPoolThread(std::function<void()> work) {
    for (std::size_t running = gPoolThreads.load();;) {
        if (running >= gPoolThreadLimit.load()) throw noThread();
        if (gPoolThreads.compare_exchange_weak(running, running + 1)) break;
    }
    try {
        return std::thread([work = std::move(work)] {
            work();
            --gPoolThreads;
        });
    } catch (...) {
        --gPoolThreads;
        throw;
    }
}

}  // namespace kit
