/*
 * Keeps the statistics settings and posted feedback records in one process-wide State, built on
 * first use. startWithAppKey stores the settings, the getters read them back, and reset() restores
 * the defaults.
 */
#include "kit/services/Statistics.h"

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

// A second call overwrites all three settings but keeps the feedback already posted.
void Statistics::startWithAppKey(const std::string& appKey, int reportPolicy, const std::string& channelId) {
    state().started = true;
    state().appKey = appKey;
    state().policy = reportPolicy;
    state().channel = channelId;
}

bool Statistics::isStarted() {
    return state().started;
}
int Statistics::reportPolicy() {
    return state().policy;
}
const std::string& Statistics::channelId() {
    return state().channel;
}
// Checks the started flag too, so no key matches before a start.
bool Statistics::startedWithKey(const std::string& appKey) {
    return state().started && state().appKey == appKey;
}
void Statistics::postFeedback(const Value& record) {
    state().feedback.push_back(record);
}
const std::vector<Value>& Statistics::feedbackRecords() {
    return state().feedback;
}
// Assigning a fresh State also clears the feedback, which references from feedbackRecords() then
// see as empty.
void Statistics::reset() {
    state() = State{};
}

}  // namespace kit
