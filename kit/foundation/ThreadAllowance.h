#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/RunLoop.h"

namespace kit {

// The threads kit's pools (the background workers and the operation queues' threads) may hold at
// once. The libraries start threads of their own that they cannot do without (the font library
// ends the process when it gets none), and so do the web requests, the chat and the venue log-in:
// where the system gives the process few threads, the pools keep to what is left beside those.
// main measures what the system gives before anything else (claimAtStart).
class ThreadAllowance {
public:
    // What the libraries and the app's lasting threads may need at once, beside the pools.
    static constexpr std::size_t kBesidePools = 8;
    // What the app uses at most at once: the pools full, two screens' queues busy, and the rest.
    static constexpr std::size_t kWanted =
        kBesidePools + WorkerPool::kMaxWorkers + 2 * OperationQueue::kMaxConcurrentOperations;

    // For the start of main, before anything stored is touched: whether the system gives a
    // thread at all, and where the limit on processes may be near, how many of kWanted it gives.
    // All: nothing changes. At least kBesidePools + 1: the pools keep to the rest. Fewer: the
    // reason the app cannot run, for its message.
    static std::optional<std::string> claimAtStart();
    // A limit that may leave the app fewer than kWanted threads: what it is, for the message, and
    // about how many threads it leaves.
    struct Limit {
        std::string what;
        unsigned long long left = 0;
    };
    // The limits near, the nearest first: the limit on the user's processes, the system's on
    // threads and process ids, and the pids.max of each control group that counts this process
    // (cgroup v2, and v1's pids hierarchy), read under `root` (a test's stand-in for "/").
    static std::vector<Limit> limitsNear(const std::string& root = {});
    // Starts up to `wanted` threads side by side (as many as the system gives), then ends them.
    // How many started.
    static std::size_t probe(std::size_t wanted);
    // From now on the pools start no thread while `threads` of theirs run; nothing: no limit (the
    // default).
    static void limitPools(std::optional<std::size_t> threads);
    // A pool's thread running `work`, counted against the allowance until `work` returned. Throws
    // std::system_error when the allowance or the system has no thread to give.
    static std::thread startPoolThread(std::function<void()> work);
};

}  // namespace kit
