#pragma once

#include <optional>
#include <string>

// What the settings store keeps of a gesture pattern: never the pattern itself, but a salted
// PBKDF2-HMAC-SHA256 hash of it, written as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
class GesturePasswordHash {
public:
    static constexpr int kIterations = 100000;

    // A new salt every time; nothing when the system's random source fails.
    static std::optional<std::string> make(const std::string& pattern);
    // Whether `pattern` is the one `stored` was made from. A stored text that is not in the form
    // above matches nothing.
    static bool matches(const std::string& pattern, const std::string& stored);
};
