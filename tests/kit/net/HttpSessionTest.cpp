// The session behind the web requests is made for the first request and lasts for the process, so
// these tests each run in a fresh process of this program (gtest's threadsafe death-test style
// starts it anew for the one test), where no request has been made yet.
#include "kit/net/HttpSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "kit/ui/Application.h"
#include "support/FreshProcess.h"

namespace {

long threadsOfThisProcess() {
    std::error_code ec;
    std::filesystem::directory_iterator tasks("/proc/self/task", ec);
    return ec ? -1 : std::distance(tasks, std::filesystem::directory_iterator());
}

// In the child: the end of a run that sent nothing, then main's stop, then a late first use.
// Ends the child with 0 when no session was made for the end and the late one started no thread
// (one started after the stop is never joined, and ran libcurl's start-up while the process's exit
// handlers ran).
[[noreturn]] void endARunThatSentNothing() {
    kit::Application::shared().end();
    if (kit::HttpSession::existing()) _exit(1);
    kit::HttpSession::stop();
    const long before = threadsOfThisProcess();
    (void)kit::HttpSession::shared();
    _exit(threadsOfThisProcess() == before ? 0 : 2);
}

TEST(HttpSession, TheAppsEndMakesNoSessionAndOneMadeAfterTheStopStartsNoThread) {
    testsupport::expectExitsWithZeroInAFreshProcess(endARunThatSentNothing);
}

}  // namespace
