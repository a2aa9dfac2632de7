#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The debug log: free-text lines, no levels. Written to stderr when enabled (OVIDRA_LOG=1 or
// setEnabled), and kept in memory while a test captures it. Never give it a secret: configuration
// secrets and passwords stay out, and identity numbers go through masked().
class Log {
public:
    static void write(std::string_view line);

    static void setEnabled(bool enabled);
    static bool enabled();

    static void startCapture();
    static void stopCapture();
    static std::vector<std::string> captured();
    static bool capturedContains(std::string_view fragment);

    // Masks what must not reach a log in the clear: runs of digits that look like ID-card numbers
    // (15 or 18 characters, the last may be X) or phone numbers (11 digits) keep their first three
    // and last two characters; the value after "password", "pwd" or "passwd" followed by '=' or ':'
    // becomes "***".
    static std::string masked(std::string_view text);
};

}  // namespace kit
