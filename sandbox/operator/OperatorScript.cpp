/*
 * Scripts the sandbox's replies for tests and records the requests that reach it. Tests queue
 * replies per path, move a virtual clock and release held replies. The server records each
 * request, takes the next reply for its path, then calls waitFor with the Arrival that record
 * returned. One mutex guards all state, and every change notifies the single condition variable,
 * so each waiter re-checks its own condition. shutdown wakes every held request at once.
 */
#include "sandbox/operator/OperatorScript.h"

#include <chrono>

namespace sandbox {

ScriptedReply ScriptedReply::json(std::string body, int status) {
    ScriptedReply reply;
    reply.body = std::move(body);
    reply.status = status;
    return reply;
}

// Names are taken from fields in arrival order, repeats included; value() instead looks the name
// up in the values map.
std::vector<std::string> ReceivedRequest::names() const {
    std::vector<std::string> out;
    for (const auto& field : fields) out.push_back(field.first);
    return out;
}

std::optional<std::string> ReceivedRequest::value(std::string_view name) const {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void OperatorScript::queue(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queues_[path].push_back(std::move(reply));
}

void OperatorScript::clearQueue(const std::string& path) {
    std::lock_guard lock(mutex_);
    // An empty path clears the queues of every path.
    if (path.empty()) {
        queues_.clear();
    } else {
        queues_.erase(path);
    }
}

std::size_t OperatorScript::queued(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(path);
    return it == queues_.end() ? 0 : it->second.size();
}

double OperatorScript::clockNow() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void OperatorScript::advanceClock(double seconds) {
    {
        std::lock_guard lock(mutex_);
        // Zero or negative steps are ignored, so advanceClock never moves the clock back; setClock
        // can.
        if (seconds > 0) now_ += seconds;
    }
    changed_.notify_all();
}

void OperatorScript::setClock(double now) {
    {
        std::lock_guard lock(mutex_);
        now_ = now;
    }
    changed_.notify_all();
}

// Releases are counters rather than flags. A held reply compares them with the counts taken at its
// arrival, so each release frees every hold already waiting on that path. An empty path raises the
// counter shared by all paths.
void OperatorScript::release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (path.empty()) {
            ++releaseAll_;
        } else {
            ++releases_[path];
        }
    }
    changed_.notify_all();
}

std::size_t OperatorScript::heldCount() const {
    std::lock_guard lock(mutex_);
    return held_;
}

bool OperatorScript::waitForHeld(std::size_t count, double realSeconds) const {
    std::unique_lock lock(mutex_);
    // Returns false when the wait times out before enough replies are held.
    return changed_.wait_for(lock, std::chrono::duration<double>(realSeconds),
                             [&] { return held_ >= count; });
}

std::vector<ReceivedRequest> OperatorScript::requests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<ReceivedRequest> OperatorScript::requestsFor(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<ReceivedRequest> out;
    for (const auto& request : requests_) {
        if (request.path == path) out.push_back(request);
    }
    return out;
}

// Counts every request recorded since the last clearRequests, including those the record limit has
// dropped.
std::size_t OperatorScript::requestCount() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void OperatorScript::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    received_ = 0;
}

void OperatorScript::setRecordLimit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    recordLimit_ = limit;
    while (recordLimit_ > 0 && requests_.size() > recordLimit_) requests_.pop_front();
}

bool OperatorScript::waitForRequests(std::size_t count, double realSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(realSeconds),
                             [&] { return received_ >= count; });
}

OperatorScript::Arrival OperatorScript::record(ReceivedRequest request) {
    Arrival arrival;
    {
        std::lock_guard lock(mutex_);
        // The clock reading and both release counts are taken in the same locked step as the push,
        // so a release issued after this arrival always counts as new in waitFor.
        arrival.at = request.receivedAt = now_;
        arrival.pathReleases = releases_[request.path];
        arrival.allReleases = releaseAll_;
        requests_.push_back(std::move(request));
        ++received_;
        while (recordLimit_ > 0 && requests_.size() > recordLimit_) requests_.pop_front();
    }
    changed_.notify_all();
    return arrival;
}

std::optional<ScriptedReply> OperatorScript::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(path);
    // Returns nothing when the path has no queue or its queue is empty.
    if (it == queues_.end() || it->second.empty()) return std::nullopt;
    ScriptedReply reply = it->second.front();
    // A repeating reply stays at the front and answers every later request on that path.
    if (!reply.repeat) it->second.pop_front();
    return reply;
}

// A virtual delay counts from the arrival's clock, so arriving at 100 with a delay of 5 waits
// until the clock reaches 105. A real delay counts from the moment waitFor is called.
bool OperatorScript::waitFor(const std::string& path, const ScriptedReply& reply, const Arrival& arrival) {
    std::unique_lock lock(mutex_);
    const double arrivedAt = arrival.at;
    const auto realDeadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(reply.delay));
    auto ready = [&] {
        const bool delayOver = reply.clock == DelayClock::Virtual
                                   ? now_ >= arrivedAt + reply.delay
                                   : std::chrono::steady_clock::now() >= realDeadline;
        const bool released =
            !reply.hold || releases_[path] != arrival.pathReleases || releaseAll_ != arrival.allReleases;
        return stopping_ || (delayOver && released);
    };
    // Counting the held request and notifying is what lets waitForHeld in a test see it.
    ++held_;
    changed_.notify_all();
    while (!ready()) {
        // A real-clock delay sleeps until its deadline. Every other case sleeps until some change
        // (a clock move, a release or shutdown) is notified.
        if (reply.clock == DelayClock::Real && std::chrono::steady_clock::now() < realDeadline) {
            changed_.wait_until(lock, realDeadline);
        } else {
            changed_.wait(lock);
        }
    }
    --held_;
    changed_.notify_all();
    // Returns false when shutdown ended the wait.
    return !stopping_;
}

void OperatorScript::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is never cleared, so every later waitFor returns at once.
        stopping_ = true;
    }
    changed_.notify_all();
}

}  // namespace sandbox
