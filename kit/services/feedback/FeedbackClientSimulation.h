#pragma once

#include <string>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

// The feedback service here is the sandbox operator's stand-in (POST /feedback/post with the
// fields "appkey" and "record", the record as JSON; it answers {"ok":true} or {"ok":false,
// "error":...}). What tests and the window see of the client beside that.
class FeedbackClientSimulation {
public:
    // The app key the client was given last (empty before).
    static std::string appKey();
    // Every record the client was asked to post, in order.
    static const std::vector<Value>& postedRecords();
    // Forgets the key, the delegate and the records (a fresh simulator).
    static void reset();
};

}  // namespace kit
