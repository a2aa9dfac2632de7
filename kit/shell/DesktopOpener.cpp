/*
 * Connects the desktop's xdg-open to Application. install looks for the program with find. If it
 * finds one, it registers the http, https and mailto schemes and an opener that calls open; if
 * not, it registers no scheme. open starts the program directly with posix_spawn and reaps it on a
 * detached thread.
 */
#include "kit/shell/DesktopOpener.h"

#include "kit/foundation/Log.h"
#include "kit/ui/Application.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace kit {

std::optional<std::string> DesktopOpener::find() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    // Empty PATH entries are skipped, so an empty entry never leads to a search of the current
    // directory. The first executable xdg-open found wins.
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        auto candidate = dir + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

bool DesktopOpener::open(const std::string& program, const std::string& url) {
    std::string arg0 = program;
    std::string arg1 = url;
    // argv needs writable char pointers, so the strings are copied first, and the copies live
    // until posix_spawn returns.
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn does not search PATH, so `program` must be a path such as the one find returns.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        Log::write("openURL: the desktop's opener did not start");
        return false;
    }
    // The opener hands the address on and ends; reap it without holding up the main loop.
    try {
        // Without the waitpid the finished opener would stay a zombie process.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
        // It was opened all the same; only its reaping waits for the app's end.
        Log::write("openURL: the desktop's opener is left unreaped (no thread)");
    }
    return true;
}

void DesktopOpener::install() {
    auto& app = Application::shared();
    auto program = find();
    if (!program) {
        Log::write("openURL: no xdg-open on this desktop; links stay in the app");
        app.setInstalledSchemes({});
        return;
    }
    app.setInstalledSchemes({"http", "https", "mailto"});
    // The lambda keeps its own copy of the path that was found.
    app.setURLOpener([program = *program](const std::string& url) { return open(program, url); });
}

}  // namespace kit
