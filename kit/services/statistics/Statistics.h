#pragma once

#include <string>

#include "kit/foundation/Value.h"

namespace kit {

// The usage-statistics and feedback service. This build records what it is given (nothing
// leaves the device; StatisticsSimulation.h reads the record); the app key is configuration and
// is never logged.
class Statistics {
public:
    static void startWithAppKey(const std::string& appKey, int reportPolicy,
                                const std::string& channelId = {});
    // A feedback record with its contact fields.
    static void postFeedback(const Value& record);
};

}  // namespace kit
