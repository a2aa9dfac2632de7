#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/operator/OperatorLog.h"
#include "sandbox/operator/OperatorModel.h"

namespace sandbox {

// The operator's back office for the demo, reached through POST /admin/command (a JSON array of
// words) and `ovidra-sandbox --admin WORD...`:
//   reviews                                      list the photo reviews
//   review <id|latest> accept|refuse|pending [message]
//   upload-policy review|accept                  what a photo upload does
//   sms <tel>                                    the last code sent to a phone
//   email <idcard> activate|lock|reset           security-mailbox state
//   feedback                                     the feedback the statistics service received
//   store-release <version> [notes...]           what the app store lists for the app
//   state                                        the whole operator as JSON
// Answers {"ok":true,...} or {"ok":false,"error":...}. Run under the server's model lock.
class AdminCommands {
public:
    static nlohmann::json run(const std::vector<std::string>& words, OperatorModel& model, OperatorLog& log);
    static const char* usage();
};

}  // namespace sandbox
