#pragma once

// For state a process sets up once and keeps (a session, the worker pool, a file read at start):
// `child` runs in a fresh process of this test program (gtest's threadsafe death-test style starts
// it anew for the one test), where that state was never made, and must end it with _exit(0).

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testsupport {

inline void expectExitsWithZeroInAFreshProcess(const std::function<void()>& child) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace testsupport
