#pragma once

#include <string>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

// What the simulated statistics service was given, for tests, the window and scripts.
struct StatisticsSimulation {
    static bool isStarted();
    static int reportPolicy();
    static const std::string& channelId();
    // Whether it was started with this key (the key itself is never handed out).
    static bool startedWithKey(const std::string& appKey);
    static const std::vector<Value>& feedbackRecords();

    // Not started, nothing recorded.
    static void reset();
};

}  // namespace kit
