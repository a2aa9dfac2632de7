#include "kit/foundation/OperationQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/ThreadAllowance.h"

namespace kit {

struct OperationQueue::State {
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    std::size_t threads = 0;  // alive: running an operation, or about to look for one
    std::size_t running = 0;  // of those, in an operation
    std::atomic<bool> cancelled{false};
};

namespace {

// Every queue's threads, so that the end of the app can wait for them, and the count of
// operations waiting or running in any queue. A thread that ends moves its handle to `ended`, where
// the next thread started (or stopAll) joins it.
struct Threads {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, std::thread> live;
    std::vector<std::thread> ended;
    std::vector<std::weak_ptr<OperationQueue::State>> queues;
    std::uint64_t nextId = 1;
    std::size_t operations = 0;
    std::atomic<bool> stopping{false};
};

Threads& threads() {
    static auto* all = new Threads;  // never destroyed: stopAll() ends the threads, not static teardown
    return *all;
}

thread_local OperationQueue::State* tQueue = nullptr;

void operationsDone(std::size_t count) {
    if (count == 0) return;
    auto& all = threads();
    std::lock_guard lock(all.mutex);
    all.operations -= count;
    if (all.operations == 0) all.changed.notify_all();
}

// Runs the queue's operations until none is left, then the thread ends.
void serve(const std::shared_ptr<OperationQueue::State>& queue) {
    tQueue = queue.get();
    std::unique_lock lock(queue->mutex);
    while (!queue->waiting.empty()) {
        auto operation = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        ++queue->running;
        lock.unlock();
        operation();
        operation = nullptr;  // what it held goes outside the lock too
        operationsDone(1);
        lock.lock();
        --queue->running;
    }
    --queue->threads;
    lock.unlock();
    tQueue = nullptr;
}

void threadEnded(std::uint64_t id) {
    auto& all = threads();
    std::lock_guard lock(all.mutex);
    auto it = all.live.find(id);
    all.ended.push_back(std::move(it->second));
    all.live.erase(it);
    all.changed.notify_all();
}

// A thread for the queue, counted by it; false when none can be had. Called with the queue's
// lock held; `reap` receives the ended threads, for the caller to join once it let go of the lock.
bool startThread(const std::shared_ptr<OperationQueue::State>& queue, std::vector<std::thread>& reap) {
    auto& all = threads();
    std::lock_guard lock(all.mutex);
    reap.swap(all.ended);
    if (all.stopping) return false;
    const std::uint64_t id = all.nextId++;
    try {
        // The new thread looks for its handle only once this lock is let go, and it is there by then.
        all.live.emplace(id, ThreadAllowance::startPoolThread([queue, id] {
                             serve(queue);
                             threadEnded(id);
                         }));
    } catch (const std::system_error&) {
        return false;
    }
    ++queue->threads;
    return true;
}

}  // namespace

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {
    auto& all = threads();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.queues, [](const auto& queue) { return queue.expired(); });
    all.queues.push_back(state_);
}

OperationQueue::~OperationQueue() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        dropped.swap(state_->waiting);
    }
    const std::size_t count = dropped.size();
    dropped.clear();
    operationsDone(count);
}

bool OperationQueue::addOperation(std::function<void()> operation) {
    std::vector<std::thread> reap;
    enum class Outcome { Queued, Refused, RefusedAfterCounting } outcome = Outcome::Refused;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled && !threads().stopping) {
            {
                // Counted before any thread can take it and count it off.
                std::lock_guard count(threads().mutex);
                ++threads().operations;
            }
            state_->waiting.push_back(std::move(operation));
            outcome = Outcome::Queued;
            // Each thread that is not in an operation takes one of those waiting.
            const bool wantsThread = state_->threads < kMaxConcurrentOperations &&
                                     state_->waiting.size() > state_->threads - state_->running;
            if (wantsThread && !startThread(state_, reap) && state_->threads == 0) {
                // No thread would ever run it: it is dropped on the caller's thread, outside the lock.
                operation = std::move(state_->waiting.back());
                state_->waiting.pop_back();
                outcome = Outcome::RefusedAfterCounting;
            }
        }
    }
    for (auto& thread : reap) thread.join();
    if (outcome == Outcome::Queued) return true;
    operation = nullptr;
    if (outcome == Outcome::RefusedAfterCounting) operationsDone(1);
    return false;
}

bool OperationQueue::isCancelled() {
    return tQueue && (tQueue->cancelled || threads().stopping);
}

bool OperationQueue::waitUntilAllIdle(double realSeconds) {
    auto& all = threads();
    std::unique_lock lock(all.mutex);
    return all.changed.wait_for(lock, std::chrono::duration<double>(realSeconds),
                                [&] { return all.operations == 0; });
}

void OperationQueue::stopAll() {
    auto& all = threads();
    std::vector<std::weak_ptr<State>> queues;
    {
        std::lock_guard lock(all.mutex);
        all.stopping = true;
        queues = all.queues;
    }
    for (const auto& weak : queues) {
        auto queue = weak.lock();
        if (!queue) continue;
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(queue->mutex);
            queue->cancelled = true;
            dropped.swap(queue->waiting);
        }
        const std::size_t count = dropped.size();
        dropped.clear();
        operationsDone(count);
    }
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(all.mutex);
        all.changed.wait(lock, [&] { return all.live.empty(); });
        ended.swap(all.ended);
    }
    for (auto& thread : ended) thread.join();
}

}  // namespace kit
