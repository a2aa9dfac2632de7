#include "kit/foundation/ThreadAllowance.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace kit {

namespace {
std::atomic<std::size_t> gPoolThreadLimit{SIZE_MAX};
std::atomic<std::size_t> gPoolThreads{0};

std::system_error noThread() {
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                             "no thread left for the pools");
}
}  // namespace

namespace {

std::optional<unsigned long long> numberIn(const std::string& path) {
    std::ifstream in(path);
    unsigned long long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// Every task the system runs, from /proc/loadavg's "running/total".
std::optional<unsigned long long> tasksRunning(const std::string& root) {
    std::ifstream in(root + "/proc/loadavg");
    std::string averages[3], tasks;
    in >> averages[0] >> averages[1] >> averages[2] >> tasks;
    const auto slash = tasks.find('/');
    if (!in || slash == std::string::npos) return std::nullopt;
    return std::strtoull(tasks.c_str() + slash + 1, nullptr, 10);
}

// The folders of the control groups that count this process's tasks, each with its ancestors up
// to its mount: cgroup v2's, and v1's pids hierarchy where it is mounted.
std::vector<std::string> pidsGroupFolders(const std::string& root) {
    struct Mount {
        std::string root, point;
        bool unified, pids;
    };
    std::vector<Mount> mounts;
    std::ifstream mountInfo(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(mountInfo, line);) {
        // id parent major:minor root point options [optional fields] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, point, options, field;
        fields >> id >> parent >> device >> mountRoot >> point >> options;
        while (fields >> field && field != "-") {
        }
        std::string type, source, super;
        fields >> type >> source >> super;
        const bool pids = type == "cgroup" && ("," + super + ",").find(",pids,") != std::string::npos;
        if (type == "cgroup2" || pids) mounts.push_back({mountRoot, root + point, type == "cgroup2", pids});
    }
    std::vector<std::string> folders;
    std::ifstream groups(root + "/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // hierarchy-id:controllers:path; cgroup v2's is "0::path"
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        const bool unified = line.compare(0, first, "0") == 0 && controllers.empty();
        const bool pids = ("," + controllers + ",").find(",pids,") != std::string::npos;
        if (!unified && !pids) continue;
        for (const auto& mount : mounts) {
            if (mount.unified != unified || (!unified && !mount.pids)) continue;
            if (mount.root != "/" && path != mount.root && path.rfind(mount.root + "/", 0) != 0) continue;
            std::string inside = mount.root == "/" ? path : path.substr(mount.root.size());
            for (;;) {
                folders.push_back(mount.point + inside);
                if (inside.empty() || inside == "/") break;
                inside.erase(inside.rfind('/'));
            }
            break;
        }
    }
    return folders;
}

}  // namespace

std::vector<ThreadAllowance::Limit> ThreadAllowance::limitsNear(const std::string& root) {
    std::vector<Limit> near;
    auto weigh = [&](const char* what, unsigned long long limit, unsigned long long used) {
        const unsigned long long left = limit > used ? limit - used : 0;
        if (left < kWanted) near.push_back({what, left});
    };
    const auto tasks = tasksRunning(root);
    // The user's own tasks are not counted anywhere cheap to read: every task the system runs
    // stands for them, which can only overstate how near the limit is.
    rlimit processes{};
    if (::getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY)
        weigh("the limit on processes, ulimit -u", processes.rlim_cur, tasks.value_or(ULLONG_MAX));
    if (tasks) {
        if (const auto threadsMax = numberIn(root + "/proc/sys/kernel/threads-max"))
            weigh("the system's limit on threads, kernel.threads-max", *threadsMax, *tasks);
        if (const auto pidMax = numberIn(root + "/proc/sys/kernel/pid_max"))
            weigh("the system's limit on process ids, kernel.pid_max", *pidMax, *tasks);
    }
    // A container's or a service's limit on tasks ("max" where there is none); an ancestor's
    // holds as well.
    for (const auto& folder : pidsGroupFolders(root)) {
        const auto max = numberIn(folder + "/pids.max");
        if (!max) continue;
        weigh("the control group's limit on tasks, pids.max", *max,
              numberIn(folder + "/pids.current").value_or(*max));
    }
    std::sort(near.begin(), near.end(), [](const Limit& a, const Limit& b) { return a.left < b.left; });
    return near;
}

std::optional<std::string> ThreadAllowance::claimAtStart() {
    // Most systems leave far more threads than the app can use: one thread started says any can be
    // had at all, and only a limit that may be near is measured in full (a thread costs the start
    // a tenth of a millisecond on a busy machine).
    const auto near = limitsNear();
    std::size_t given = probe(1);
    if (given == 1 && near.empty()) return std::nullopt;
    if (given == 1) given = probe(kWanted);
    if (given == kWanted) return std::nullopt;
    if (given > kBesidePools) {
        limitPools(given - kBesidePools);
        return std::nullopt;
    }
    std::string which;
    for (const auto& limit : near) which += (which.empty() ? "" : ", or ") + limit.what;
    return "the system gives this program " + std::to_string(given) + " thread" + (given == 1 ? "" : "s") +
           " beside its first; it needs at least " + std::to_string(kBesidePools + 1) + " (" +
           (which.empty() ? "a limit on processes or threads" : which + ",") + " may be too low)";
}

std::size_t ThreadAllowance::probe(std::size_t wanted) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    } gate;
    auto waitAtGate = [](void* arg) -> void* {
        auto& g = *static_cast<Gate*>(arg);
        std::unique_lock lock(g.mutex);
        g.opened.wait(lock, [&] { return g.open; });
        return nullptr;
    };
    // Small stacks: the threads only wait, and the probe should cost the start next to nothing.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(PTHREAD_STACK_MIN, 64 * 1024));
    std::vector<pthread_t> started;
    started.reserve(wanted);
    while (started.size() < wanted) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, waitAtGate, &gate) != 0) break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t thread : started) pthread_join(thread, nullptr);
    return started.size();
}

void ThreadAllowance::limitPools(std::optional<std::size_t> threads) {
    gPoolThreadLimit = threads.value_or(SIZE_MAX);
}

std::thread ThreadAllowance::startPoolThread(std::function<void()> work) {
    for (std::size_t running = gPoolThreads.load();;) {
        if (running >= gPoolThreadLimit.load()) throw noThread();
        if (gPoolThreads.compare_exchange_weak(running, running + 1)) break;
    }
    try {
        return std::thread([work = std::move(work)] {
            work();
            --gPoolThreads;
        });
    } catch (...) {
        --gPoolThreads;
        throw;
    }
}

}  // namespace kit
