#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// The sandbox's own log: what a person running the demo needs to see (SMS codes, mails sent,
// reviews waiting). Kept in memory for tests; echoed to stdout when asked.
class OperatorLog {
public:
    void write(std::string_view line);
    void setEcho(bool echo);
    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool echo_ = false;
};

}  // namespace sandbox
