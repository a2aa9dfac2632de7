/*
 * Keeps the whole record of the statistics service in one function-local State. Statistics writes
 * it and StatisticsSimulation reads it, so in one process both classes see the same values. reset
 * replaces it with a default State, which means not started, no key, policy 0 and no feedback.
 */
#include "kit/services/statistics/Statistics.h"

#include <vector>

#include "kit/services/statistics/StatisticsSimulation.h"

namespace kit {

namespace {
struct State {
    bool started = false;
    std::string appKey;
    int policy = 0;
    std::string channel;
    std::vector<Value> feedback;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

// Each call overwrites the key, policy and channel, and a second start is not refused.
void Statistics::startWithAppKey(const std::string& appKey, int reportPolicy, const std::string& channelId) {
    state().started = true;
    state().appKey = appKey;
    state().policy = reportPolicy;
    state().channel = channelId;
}

bool StatisticsSimulation::isStarted() {
    return state().started;
}
int StatisticsSimulation::reportPolicy() {
    return state().policy;
}
const std::string& StatisticsSimulation::channelId() {
    return state().channel;
}
// This compares the key instead of returning it, so the stored key never leaves the state.
bool StatisticsSimulation::startedWithKey(const std::string& appKey) {
    return state().started && state().appKey == appKey;
}
void Statistics::postFeedback(const Value& record) {
    state().feedback.push_back(record);
}
const std::vector<Value>& StatisticsSimulation::feedbackRecords() {
    return state().feedback;
}
void StatisticsSimulation::reset() {
    state() = State{};
}

}  // namespace kit
