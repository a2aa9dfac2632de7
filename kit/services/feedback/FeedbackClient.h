#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Value.h"

namespace kit {

// Hears how the last feedback post ended; held weakly, called on the main loop.
class FeedbackClientDelegate {
public:
    virtual ~FeedbackClientDelegate() = default;
    // Nothing when the service took the record, else why it did not.
    virtual void postFinishedWithError(const std::optional<std::string>& error) = 0;
};

// The feedback client of the usage-statistics and feedback service: posts a record (a dictionary
// with "content" and the optional contact fields "contact" and "remark") under the app's key, and
// tells its delegate the outcome. The service's address is the configuration's "statisticsHost";
// the app key is configuration too and is never logged.
class FeedbackClient {
public:
    static FeedbackClient& sharedInstance();

    void setAppkey(const std::string& appKey, std::weak_ptr<FeedbackClientDelegate> delegate);
    void setDelegate(std::weak_ptr<FeedbackClientDelegate> delegate);
    std::shared_ptr<FeedbackClientDelegate> delegate() const { return delegate_.lock(); }

    // Main loop only. The answer goes to whichever delegate is set when it arrives.
    void post(const Value& record);

private:
    friend class FeedbackClientSimulation;
    FeedbackClient() = default;
    void finish(const std::optional<std::string>& error);

    std::string appKey_;
    std::weak_ptr<FeedbackClientDelegate> delegate_;
};

}  // namespace kit
