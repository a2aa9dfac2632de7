// A whole-process run of the settings store under kills: a child sets counter=i, then mirror=i,
// over and over; it is killed at a random moment (often mid-save); the file must then parse and
// hold a state after some complete change, and no completed change may be lost.
//
//   bench_SettingsKillRun [rounds]      (default 300; exit 1 on any torn or lost state)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "kit/foundation/Settings.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    std::string pattern = (fs::temp_directory_path() / "ovidra-kill-run-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    const std::string folder = pattern + "/data";
    const kit::Data ballast(16 * 1024, 0x5a);
    std::mt19937 random(12345);
    long long previous = 0;
    int torn = 0, lost = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        int ready[2];
        if (::pipe(ready) != 0) return 2;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            kit::Settings store(folder);
            store.set("ballast", kit::Value(ballast));
            // From the last complete pair: counting on from a counter left one ahead would count a
            // torn pair where there is none.
            long long i = store.get("mirror").value_or(kit::Value(0)).intValue();
            char byte = 1;
            for (bool first = true;; first = false) {
                ++i;
                store.set("counter", i);
                store.set("mirror", i);
                if (first && ::write(ready[1], &byte, 1) != 1) ::_exit(1);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        const bool completedOne = ::read(ready[0], &byte, 1) == 1;
        ::usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);

        kit::Settings store(folder);
        const long long counter = store.get("counter").value_or(kit::Value()).intValue();
        const long long mirror = store.get("mirror").value_or(kit::Value()).intValue();
        if (store.data("ballast") != ballast || !(counter == mirror || counter == mirror + 1)) ++torn;
        if (completedOne && mirror < previous + 1) ++lost;
        previous = mirror;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d kills: %d torn, %d lost; %.1f ms per round\n", rounds, torn, lost, 1000 * seconds / rounds);
    fs::remove_all(pattern);
    return torn || lost ? 1 : 0;
}
