/*
 * Decides whether the internet can be reached by matching interfaces that are up, running, not
 * loopback and addressed against the default routes in /proc/net/route and /proc/net/ipv6_route. A
 * started monitor runs a watcher thread that wakes on netlink link, address and route events, or
 * every five seconds, recomputes the status and posts any change to the main loop. There the
 * monitor reports through the notification center and its change handler, only when the effective
 * status differs from the last one reported. A process-wide override replaces the system status
 * for every monitor. Stopping signals an eventfd the watcher polls, then joins it.
 */
#include "kit/net/Reachability.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"

namespace kit {

namespace {

// Bits of the Flags column, tested the same way in both route tables: a default route counts only
// when it is up and not a reject route.
constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT

// Shared by every monitor; empty means the system status is used.
std::optional<Reachability::Status>& overrideStatus() {
    static std::optional<Reachability::Status> status;
    return status;
}

// Started monitors, for the override to reach. Main loop only.
std::vector<std::weak_ptr<Reachability>>& notifyingMonitors() {
    // Weak pointers, so this list never keeps a monitor alive; expired entries are pruned on start
    // and stop.
    static auto* monitors = new std::vector<std::weak_ptr<Reachability>>;
    return *monitors;
}

// A file that cannot be opened gives an empty string, which the parsers below turn into no routes.
std::string readFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Succeeds only when stoul consumes the whole text; it throws on no digits or overflow, and `used`
// rejects trailing characters such as "12z".
bool parseHex(const std::string& text, unsigned long& value) {
    if (text.empty() || text.size() > 16) return false;
    try {
        std::size_t used = 0;
        value = std::stoul(text, &used, 16);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// Interfaces that carry a default route in /proc/net/route:
// "Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT".
std::set<std::string> ipv4DefaultRoutes(std::string_view table) {
    // Example: "eth0 00000000 0101A8C0 0003 0 0 100 00000000 ..." has destination and mask 0 and
    // flags 0003, whose up bit is set, so eth0 is added. A line with fewer than eight columns, or
    // an unparsable field, is skipped.
    std::set<std::string> out;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream cols(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(cols >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        unsigned long d = 1, m = 1, f = 0;
        if (!parseHex(dest, d) || !parseHex(mask, m) || !parseHex(flags, f)) continue;
        if (d == 0 && m == 0 && (f & kRouteUp) && !(f & kRouteReject)) out.insert(iface);
    }
    return out;
}

// /proc/net/ipv6_route: "dest prefixlen src srcprefixlen nexthop metric refcnt use flags device",
// all hex, no header.
std::set<std::string> ipv6DefaultRoutes(std::string_view table) {
    std::set<std::string> out;
    std::istringstream lines{std::string(table)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream cols(line);
        std::string dest, prefix, src, srcPrefix, nextHop, metric, refcnt, use, flags, device;
        if (!(cols >> dest >> prefix >> src >> srcPrefix >> nextHop >> metric >> refcnt >> use >> flags >>
              device)) {
            continue;
        }
        unsigned long f = 0, p = 1;
        if (!parseHex(flags, f) || !parseHex(prefix, p)) continue;
        // The default route is the 32-digit all-zero destination with prefix length 0; the device
        // is the tenth column.
        bool anyDest =
            dest.size() == 32 && std::all_of(dest.begin(), dest.end(), [](char c) { return c == '0'; });
        if (anyDest && p == 0 && (f & kRouteUp) && !(f & kRouteReject)) out.insert(device);
    }
    return out;
}

// One entry per ifaddrs record, so an interface appears once per address family, including records
// with no IP address (hasAddress false); one qualifying entry is enough for statusFrom. A failed
// read gives no interfaces, hence NotReachable.
std::vector<Reachability::InterfaceAddress> currentInterfaces() {
    std::vector<Reachability::InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_name) continue;
        Reachability::InterfaceAddress entry;
        entry.name = it->ifa_name;
        entry.up = (it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING);
        entry.loopback = it->ifa_flags & IFF_LOOPBACK;
        entry.hasAddress =
            it->ifa_addr && (it->ifa_addr->sa_family == AF_INET || it->ifa_addr->sa_family == AF_INET6);
        out.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return out;
}

int openRouteEvents() {
    // Non-blocking, so the drain loop in watch ends when the queue is empty; the bound groups make
    // the kernel send a message on each link, address or route change.
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::forInternetConnection() {
    return std::shared_ptr<Reachability>(new Reachability);
}

Reachability::~Reachability() {
    stopNotifier();
}

// The watcher thread. It owns its sockets and never touches the monitor itself: it only posts to
// the main loop, where the monitor may already be gone.
void Reachability::watch(int stopFd, std::weak_ptr<Reachability> monitor, Status last) {
    // Opened on this thread; -1 leaves only the stop descriptor polled, and the timeout alone
    // drives re-checks.
    int events = openRouteEvents();
    for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {events, POLLIN, 0}};
        // Netlink tells us at once; the periodic look covers lost events and systems without it.
        int ready = ::poll(fds, events >= 0 ? 2 : 1, 5000);
        // EINTR just loops again; any other poll failure, or any event on the stop descriptor,
        // ends the watcher before the status is read again.
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (events >= 0 && (fds[1].revents & POLLIN)) {
            char buffer[8192];
            // Drains every queued message so the next poll blocks; the contents are not parsed,
            // since the status is recomputed from scratch.
            while (::recv(events, buffer, sizeof buffer, 0) > 0) {
            }
        }
        // Recomputed on every wake, timeout included; only a change from the last value seen here,
        // starting with the one startNotifier read, is posted.
        auto now = systemStatus();
        if (now == last) continue;
        last = now;
        // A monitor destroyed before this runs simply drops the update.
        MainQueue::async([monitor, now] {
            if (auto strong = monitor.lock()) strong->systemChanged(now);
        });
    }
    if (events >= 0) ::close(events);
}

// Example: eth0 up and running with an IPv4 address, and an up default route on eth0, gives
// ViaWiFi; the same route on lo or on a down interface gives NotReachable. Any usable interface
// with a default route in either table returns ViaWiFi.
Reachability::Status Reachability::statusFrom(const std::vector<InterfaceAddress>& interfaces,
                                              std::string_view ipv4Routes, std::string_view ipv6Routes) {
    std::set<std::string> usable;
    for (const auto& i : interfaces) {
        if (i.up && !i.loopback && i.hasAddress) usable.insert(i.name);
    }
    for (const auto& routes : {ipv4DefaultRoutes(ipv4Routes), ipv6DefaultRoutes(ipv6Routes)}) {
        for (const auto& iface : routes) {
            if (usable.count(iface)) return Status::ViaWiFi;
        }
    }
    return Status::NotReachable;
}

Reachability::Status Reachability::systemStatus() {
    return statusFrom(currentInterfaces(), readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"));
}

Reachability::Status Reachability::currentStatus() const {
    // The override wins even for a monitor never started; otherwise the tables are read anew on
    // every call.
    if (auto forced = overrideStatus()) return *forced;
    return systemStatus();
}

bool Reachability::startNotifier() {
    // Starting twice does nothing. The first later report compares against the status read here,
    // override included.
    if (notifying_) return true;
    system_ = systemStatus();
    lastReported_ = overrideStatus().value_or(system_);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Failure leaves the monitor unstarted.
    if (stopFd_ < 0) return false;
    try {
        // The thread gets the descriptor, its starting status and a weak pointer, never the
        // monitor itself.
        watcher_ = std::thread(watch, stopFd_, weak_from_this(), system_);
    } catch (const std::system_error&) {
        ::close(stopFd_);  // no thread to be had: the status is still read when asked
        stopFd_ = -1;
        return false;
    }
    notifying_ = true;
    auto& monitors = notifyingMonitors();
    std::erase_if(monitors, [](const auto& weak) { return weak.expired(); });
    monitors.push_back(weak_from_this());
    return true;
}

void Reachability::stopNotifier() {
    if (!notifying_) return;
    // Cleared first so watcher posts still queued on the main loop are ignored by reportIfChanged.
    notifying_ = false;
    std::uint64_t one = 1;
    // Writing to the eventfd makes it readable, which wakes the poll; the join then waits for the
    // watcher to close its netlink socket.
    [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
    watcher_.join();
    ::close(stopFd_);
    stopFd_ = -1;
    // In the destructor this monitor's own weak pointer has already expired, so the !strong test
    // is what removes it there.
    std::erase_if(notifyingMonitors(), [this](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == this;
    });
}

void Reachability::systemChanged(Status status) {
    system_ = status;
    reportIfChanged();
}

void Reachability::reportIfChanged() {
    if (!notifying_) return;
    // system_ keeps tracking underneath an override, so clearing the override reports the real
    // status at once.
    Status now = overrideStatus().value_or(system_);
    if (now == lastReported_) return;
    lastReported_ = now;
    // Keep ourselves alive through the observers: one of them may drop its monitor.
    auto self = shared_from_this();
    // Observers hear first; the handler is copied so one that replaces it still runs to the end.
    NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this);
    if (auto handler = changeHandler_) handler(now);
}

void Reachability::setOverride(std::optional<Status> status) {
    // Each started monitor rechecks later on the main loop and reports only if its effective
    // status changed.
    overrideStatus() = status;
    for (const auto& weak : notifyingMonitors()) {
        MainQueue::async([weak] {
            if (auto monitor = weak.lock()) monitor->reportIfChanged();
        });
    }
}

std::optional<Reachability::Status> Reachability::override() {
    return overrideStatus();
}

}  // namespace kit
