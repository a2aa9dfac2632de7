#pragma once

#include <string>
#include <string_view>

namespace kit {

// The app's localized-text table: <resources>/strings/Localizable.json, one object of key -> text
// (Chinese, written by us). A key without a text gives the fallback, and an empty fallback gives
// the key itself, as the platform does. The table is read once, on first use.
class LocalizedStrings {
public:
    static std::string text(std::string_view key, std::string_view fallback = {});
    // Tests that change the resource folder read the table again.
    static void reload();
};

}  // namespace kit
