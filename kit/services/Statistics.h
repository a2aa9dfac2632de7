#pragma once

#include <string>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

// The usage-statistics and feedback service. This build records what it is given (nothing
// leaves the device); the app key is configuration and is never logged.
class Statistics {
public:
    static void startWithAppKey(const std::string& appKey, int reportPolicy,
                                const std::string& channelId = {});
    static bool isStarted();
    static int reportPolicy();
    static const std::string& channelId();
    static bool startedWithKey(const std::string& appKey);

    // A feedback record with its contact fields.
    static void postFeedback(const Value& record);
    static const std::vector<Value>& feedbackRecords();

    static void reset();
};

}  // namespace kit
