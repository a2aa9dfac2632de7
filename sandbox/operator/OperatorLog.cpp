/*
 * Keeps every written line in memory under one mutex, so tests can take a copy or search for a
 * fragment, and prints each line to stdout, flushed at once, while echo is switched on.
 */
#include "sandbox/operator/OperatorLog.h"

#include <cstdio>

namespace sandbox {

void OperatorLog::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    // The line is stored before the echo check, so it is kept whether echo is on or off.
    if (echo_) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void OperatorLog::setEcho(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

std::vector<std::string> OperatorLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool OperatorLog::contains(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
}

}  // namespace sandbox
