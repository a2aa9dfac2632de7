#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kit {

// Posted on the main loop whenever a started monitor's status changes; the notification's object
// is the monitor (Notification::objectAs<Reachability>()).
inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// Whether the internet can be reached, and by which kind of path.
//
// On Linux a desktop has no mobile-data path: the status is ViaWiFi when an interface that is up
// (not the loopback) carries an address and a default route leaves through it, else NotReachable.
// Changes are watched on a background thread (route netlink events, with a slow re-check as a
// safety net) and reported on the main loop. setOverride() fakes any status, ViaWWAN included,
// for tests and for the simulator.
class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    enum class Status { NotReachable = 0, ViaWWAN = 1, ViaWiFi = 2 };

    static std::shared_ptr<Reachability> forInternetConnection();
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Main loop only. Looks now (or answers the override).
    Status currentStatus() const;

    // Main loop only. From now on a change of status posts kReachabilityChangedNotification and
    // calls the change handler, on the main loop. Returns false when the watcher cannot start.
    bool startNotifier();
    void stopNotifier();
    void setChangeHandler(std::function<void(Status)> handler) { changeHandler_ = std::move(handler); }

    // Main loop only. Replaces what the system says for every monitor (none: back to the system);
    // started monitors whose status changes by it notify on the main loop.
    static void setOverride(std::optional<Status> status);
    static std::optional<Status> override();

    // The Linux rule on its inputs: the interfaces with their addresses (getifaddrs) and the
    // texts of /proc/net/route and /proc/net/ipv6_route.
    struct InterfaceAddress {
        std::string name;
        bool up = false;
        bool loopback = false;
        bool hasAddress = false;  // an IPv4 or IPv6 address
    };
    static Status statusFrom(const std::vector<InterfaceAddress>& interfaces, std::string_view ipv4Routes,
                             std::string_view ipv6Routes);
    static Status systemStatus();

private:
    Reachability() = default;
    static void watch(int stopFd, std::weak_ptr<Reachability> monitor, Status last);
    void systemChanged(Status status);
    void reportIfChanged();

    std::function<void(Status)> changeHandler_;
    bool notifying_ = false;
    Status lastReported_ = Status::NotReachable;
    Status system_ = Status::NotReachable;
    std::thread watcher_;
    int stopFd_ = -1;
};

}  // namespace kit
