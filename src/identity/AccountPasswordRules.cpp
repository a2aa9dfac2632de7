/*
 * Applies the account password rules. Edits may only contain ASCII digits, letters and four
 * symbols, and the result may be no longer than 18. A whole password must be 6 to 18 UTF-16 units.
 * storedForm hands the hashing to GesturePasswordHash.
 */
#include "identity/AccountPasswordRules.h"

#include <string_view>

#include "identity/GesturePasswordHash.h"
#include "kit/foundation/Value.h"

namespace {
constexpr std::string_view kAllowed = "0123456789qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM-_@&";
}

bool AccountPasswordRules::acceptsEdit(const kit::TextField& field, std::size_t length,
                                       const std::string& replacement) {
    if (replacement.find_first_not_of(kAllowed) != std::string::npos) return false;
    // Units now, minus the replaced range, plus the inserted bytes. The replacement is ASCII here,
    // so bytes equal units. Example: 17 units with 1 replaced by 2 gives 18, which is accepted.
    return kit::utf16Length(field.text()) - length + replacement.size() <= kMaxLength;
}

bool AccountPasswordRules::hasAllowedLength(const std::string& password) {
    const std::size_t length = kit::utf16Length(password);
    return length >= kMinLength && length <= kMaxLength;
}

std::optional<std::string> AccountPasswordRules::storedForm(const std::string& password) {
    // The same salted PBKDF2 form the gesture pattern is kept in.
    return GesturePasswordHash::make(password);
}
