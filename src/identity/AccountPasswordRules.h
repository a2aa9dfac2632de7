#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "kit/ui/TextField.h"

// The rules both account-password screens apply: 6 to 18 characters of a fixed set, checked while
// typing and again on the button, and how the account password is kept on the device.
struct AccountPasswordRules {
    static constexpr std::size_t kMinLength = 6;
    static constexpr std::size_t kMaxLength = 18;

    // Whether a field may take this edit: no character outside the set, no more than 18 in all.
    static bool acceptsEdit(const kit::TextField& field, std::size_t length, const std::string& replacement);
    static bool hasAllowedLength(const std::string& password);
    // What kUserloginPassWord keeps of a password: a salted hash, never the password itself (its
    // readers only ask whether one is stored). Nothing when no salt could be made.
    static std::optional<std::string> storedForm(const std::string& password);
};
