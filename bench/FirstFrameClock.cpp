// Times a program from its start to the moment a file it writes is complete, not to its exit:
// what a start-up costs the person waiting is the time to the first frame, and what a program does
// after it (the app plays on, ends its workers, writes its settings) is no part of that.
//
//   bench_FirstFrameClock FILE COMMAND [ARG...]
//
// Watches FILE's folder (made if missing) for FILE being closed after writing, starts COMMAND,
// prints the microseconds from just before the start to that close, and then waits for COMMAND to
// end (COMMAND's standard output is dropped). Fails (exit 1, nothing printed on standard output) when COMMAND
// ends without writing FILE or ends in failure.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Whether the events read name `file` as closed after writing or moved into place.
bool written(int watch, const std::string& file) {
    alignas(inotify_event) char buffer[4096];
    const ssize_t length = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && file == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_FirstFrameClock FILE COMMAND [ARG...]\n");
        return 2;
    }
    const std::filesystem::path file = std::filesystem::absolute(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::remove(file, ec);
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, file.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::fprintf(stderr, "bench_FirstFrameClock: cannot watch %s: %s\n", file.parent_path().c_str(),
                     std::strerror(errno));
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Standard output is the clock's own: the program's goes nowhere.
        const int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere >= 0) dup2(nowhere, STDOUT_FILENO);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "bench_FirstFrameClock: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    if (child < 0) return 1;
    // The child's end is seen by polling with a short period; the frame's file by its event at once.
    const std::string name = file.filename().string();
    long long micros = -1;
    int status = 0;
    auto sawFile = [&](int waitMs) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, waitMs) <= 0 || !written(watch, name)) return false;
        micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count();
        return true;
    };
    for (;;) {
        if (sawFile(20)) {
            waitpid(child, &status, 0);
            break;
        }
        // An end between the poll and here may have come right after the file's event.
        if (waitpid(child, &status, WNOHANG) == child) {
            sawFile(0);
            break;
        }
    }
    if (micros < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_FirstFrameClock: %s %s\n", argv[2],
                     micros < 0 ? "ended without writing the file" : "failed");
        return 1;
    }
    std::printf("%lld\n", micros);
    return 0;
}
