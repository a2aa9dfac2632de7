#pragma once

#include <optional>
#include <string>

#include "sandbox/operator/CallRegistry.h"

namespace sandbox {

// The operator's web pages: the web-app root (the jump list's entries), the three account-history
// pages (the user's records of the model, newest first), the jump-list pages and icons, the user
// agreement ("agreement"), the product site ("site", with the customer-service number) and the
// activation link of a security-mailbox mail. Called under the server's model lock.
class WebPages {
public:
    // Nothing when the path is not one of these pages.
    static std::optional<Reply> serve(const std::string& path, OperatorModel& model, OperatorLog& log,
                                      const std::string& customerServiceTel = {});
    static std::string escapeHtml(const std::string& text);
};

}  // namespace sandbox
