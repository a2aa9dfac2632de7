#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/operator/FormDecoder.h"
#include "sandbox/operator/RequestVerifier.h"

namespace sandbox {

// Which clock a scripted delay runs on.
enum class DelayClock {
    Virtual,  // the script's own clock, moved only by advanceClock()/setClock()
    Real,     // wall time
};

// One answer a test queues for a path.
struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    double delay = 0;  // seconds before the answer (or the drop)
    DelayClock clock = DelayClock::Virtual;
    bool drop = false;    // close the connection without any answer
    bool hold = false;    // answer only once release() is called for the path
    bool repeat = false;  // stays queued: answers every later request of the path too

    static ScriptedReply json(std::string body, int status = 200);
};

// What the server saw of one request.
struct ReceivedRequest {
    std::string method;
    std::string path;  // without the leading "/": "Appapi/SmsSendNew"
    std::string body;
    FormFields fields;                          // as posted, in order (empty for a malformed form)
    std::map<std::string, std::string> values;  // posted values with identity fields decrypted
    Verdict verdict = Verdict::MalformedForm;
    std::string reason;     // why the verdict is not Valid/Unsigned
    double receivedAt = 0;  // on the script's virtual clock
    bool scripted = false;  // answered from the script

    std::vector<std::string> names() const;
    // The plain value of a field, if posted.
    std::optional<std::string> value(std::string_view name) const;
    bool accepted() const { return verdict == Verdict::Valid || verdict == Verdict::Unsigned; }
};

// The scripted side of the server: queued replies per path, the record of every request, the
// virtual clock of scripted delays and the held answers. Thread-safe: the server's worker
// threads wait here while a test thread advances the clock or releases answers.
class OperatorScript {
public:
    void queue(const std::string& path, ScriptedReply reply);
    void clearQueue(const std::string& path = {});  // all paths when empty
    std::size_t queued(const std::string& path) const;

    // Virtual clock of the scripted delays (starts at 0).
    double clockNow() const;
    void advanceClock(double seconds);
    void setClock(double now);

    // Answers the held replies of a path (every path when empty).
    void release(const std::string& path = {});
    // Scripted answers now waiting for their delay or their release.
    std::size_t heldCount() const;
    // Blocks (without sleeping) until `count` answers wait or `realSeconds` passed.
    bool waitForHeld(std::size_t count, double realSeconds = 5) const;

    std::vector<ReceivedRequest> requests() const;
    std::vector<ReceivedRequest> requestsFor(std::string_view path) const;
    // Requests received since the start or clearRequests() (also those no longer kept).
    std::size_t requestCount() const;
    void clearRequests();
    // Blocks (without sleeping) until `count` requests were received or `realSeconds` passed.
    bool waitForRequests(std::size_t count, double realSeconds = 5) const;
    // Keep only the last `limit` requests (0: keep all), so a long demo run stays small.
    void setRecordLimit(std::size_t limit);

    // Server side. A request's arrival: its time on the virtual clock, and the releases given so
    // far, so that a release that comes after the arrival answers it however soon it comes.
    struct Arrival {
        double at = 0;
        std::uint64_t pathReleases = 0;
        std::uint64_t allReleases = 0;
    };
    Arrival record(ReceivedRequest request);
    std::optional<ScriptedReply> take(const std::string& path);
    // Waits out a reply's delay and hold; false when the server stops first.
    bool waitFor(const std::string& path, const ScriptedReply& reply, const Arrival& arrival);
    void shutdown();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::deque<ScriptedReply>> queues_;
    std::deque<ReceivedRequest> requests_;
    std::size_t received_ = 0;
    std::size_t recordLimit_ = 0;
    double now_ = 0;
    std::map<std::string, std::uint64_t> releases_;  // release generation per path
    std::uint64_t releaseAll_ = 0;
    std::size_t held_ = 0;
    bool stopping_ = false;
};

}  // namespace sandbox
