#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace kit {

// A screen's own operation queue. Its operations run side by side on threads of the queue's own,
// never on the app's background workers, so an operation that blocks (a photo read from a host
// that never answers) holds up only the operations of its own queue: not the main loop, not the
// picture decoding, chat transfers or photo compression on the workers, not another screen's
// queue. A queue runs at most kMaxConcurrentOperations at once; the rest wait in the order added.
// A thread ends when its queue has nothing left for it, so a quiet queue holds none.
//
// A queue that goes drops what has not started and waits for nothing: what runs is told
// (isCancelled) and ends on its own thread. The end of the app (BackgroundQueue::stop) cancels
// every queue and waits for what still runs, so an operation that blocks asks isCancelled() and
// gives up early.
class OperationQueue {
public:
    static constexpr std::size_t kMaxConcurrentOperations = 4;

    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Queues the operation. False, with the operation dropped (and destroyed on the calling
    // thread), when the queue has no thread and none can be had (the system gives none, or the app
    // is ending): the caller shows what it shows when the work fails. Thread-safe.
    bool addOperation(std::function<void()> operation);

    // On an operation's thread: whether its queue went or the app is ending. False on any other
    // thread.
    static bool isCancelled();
    // Blocks until no operation of any queue waits or runs, or `realSeconds` passed. Whether it
    // got there.
    static bool waitUntilAllIdle(double realSeconds);
    // For the end of the app: cancels every queue, waits for the operations that run and ends
    // their threads. Operations added later are dropped.
    static void stopAll();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace kit
