#pragma once

#include <optional>
#include <string>

#include "sandbox/operator/CallRegistry.h"

namespace sandbox {

// The operator's plain web pages: the web-app root, the three account-history pages, the
// jump-list pages and icons, and the activation link of a security-mailbox mail. Called under
// the server's model lock.
class WebPages {
public:
    // Nothing when the path is not one of these pages.
    static std::optional<Reply> serve(const std::string& path, OperatorModel& model, OperatorLog& log);
    static std::string escapeHtml(const std::string& text);
};

}  // namespace sandbox
