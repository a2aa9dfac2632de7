/*
 * Posts a feedback record to the configured host's /feedback/post as the fields "appkey" and
 * "record" (the record as JSON), and sends every outcome, a missing host included, through
 * finish(), which logs a failure and tells whichever delegate is still alive then. Each record
 * asked for is kept in order before any check, so the simulation can list it; reset() clears the
 * key, the delegate and that list.
 */
#include "kit/services/feedback/FeedbackClient.h"

#include "kit/foundation/Config.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"
#include "kit/net/HttpRequest.h"
#include "kit/services/feedback/FeedbackClientSimulation.h"

namespace kit {

namespace {
constexpr const char* kPostPath = "/feedback/post";

// A function-local static, so the list exists on first use whatever the order of static
// initialization.
std::vector<Value>& posted() {
    static std::vector<Value> records;
    return records;
}

// The service's verdict in the answer body, or why the answer is not one.
std::optional<std::string> verdict(const HttpRequest& request) {
    // A body that is not JSON or not a dictionary reports the HTTP status; a dictionary without a
    // true "ok" is refused, with its "error" text when that is not empty.
    const auto answer = Json::read(request.responseData());
    if (!answer || !answer->isDict()) return "unreadable answer (HTTP " + std::to_string(request.responseStatus()) + ")";
    if ((*answer)["ok"].boolValue()) return std::nullopt;
    const std::string reason = (*answer)["error"].textOr();
    return reason.empty() ? std::string("refused") : reason;
}
}  // namespace

FeedbackClient& FeedbackClient::sharedInstance() {
    static FeedbackClient client;
    return client;
}

void FeedbackClient::setAppkey(const std::string& appKey, std::weak_ptr<FeedbackClientDelegate> delegate) {
    appKey_ = appKey;
    delegate_ = std::move(delegate);
}

void FeedbackClient::setDelegate(std::weak_ptr<FeedbackClientDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void FeedbackClient::post(const Value& record) {
    posted().push_back(record);
    const auto host = Config::shared().text("statisticsHost");
    if (!host || host->empty()) {
        Log::write("FeedbackClient: no statisticsHost configured");
        // Queued on the main loop so the delegate hears of the failure only after post() has
        // returned.
        MainQueue::async([] { sharedInstance().finish("no feedback service configured"); });
        return;
    }
    auto request = HttpRequest::create("http://" + *host + kPostPath);
    request->setField("appkey", appKey_);
    request->setField("record", Json::write(record));
    // The callbacks reach the client through sharedInstance() rather than a captured this; the
    // second reports the request's own error message, or a generic one when there is none.
    request->setCompletion([](HttpRequest& done) { sharedInstance().finish(verdict(done)); },
                           [](HttpRequest& failed) {
                               const auto& error = failed.error();
                               sharedInstance().finish(error ? error->message : std::string("request failed"));
                           });
    request->startAsynchronous();
}

void FeedbackClient::finish(const std::optional<std::string>& error) {
    if (error) Log::write("FeedbackClient: post failed: " + *error);
    // A delegate released meanwhile is skipped without a word.
    if (auto delegate = delegate_.lock()) delegate->postFinishedWithError(error);
}

std::string FeedbackClientSimulation::appKey() {
    return FeedbackClient::sharedInstance().appKey_;
}

const std::vector<Value>& FeedbackClientSimulation::postedRecords() {
    return posted();
}

void FeedbackClientSimulation::reset() {
    auto& client = FeedbackClient::sharedInstance();
    client.appKey_.clear();
    client.delegate_.reset();
    posted().clear();
}

}  // namespace kit
