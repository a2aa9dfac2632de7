/*
 * Tests Reachability in two layers. statusFrom turns a list of interfaces and the text of the
 * kernel's IPv4 and IPv6 route tables into a status, checked case by case. Monitors made by
 * forInternetConnection report override changes through their change handler and a notification,
 * delivered on the main loop. The fixture clears the override after each test.
 */
#include "kit/net/Reachability.h"

#include <gtest/gtest.h>

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"

using kit::Reachability;
using Status = kit::Reachability::Status;

namespace {

// The header in the column layout of the kernel's IPv4 route table. Each route line below follows
// it.
const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// The default line has an all-zero destination and mask. The subnet line has a non-zero mask, so
// it alone gives no default route.
const char* kIpv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const char* kIpv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
// An IPv6 default route with a non-zero next hop through eth0.
const char* kIpv6Default =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fd000000000000000000000000000001 "
    "00000400 00000002 00000000 00000003     eth0\n";
// The kernel's catch-all "unreachable" default on the loopback.
const char* kIpv6Reject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";
// The same all-zero reject line as the loopback one, but on eth0: a default route on an up
// interface that still must not count as reachable.
const char* kIpv6RejectEth0 =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200201     eth0\n";

class ReachabilityTest : public ::testing::Test {
protected:
    // Clears the override so a later test sees the system's own status.
    void TearDown() override { Reachability::setOverride(std::nullopt); }
};

}  // namespace

TEST(ReachabilityRule, ReachableOnlyWithADefaultRouteThroughAnUpInterface) {
    using If = Reachability::InterfaceAddress;
    // eth0Down differs from eth0 only in the second field, eth0NoAddress only in the fourth, and
    // lo in the third.
    const If eth0{"eth0", true, false, true};
    const If eth0Down{"eth0", false, false, true};
    const If eth0NoAddress{"eth0", true, false, false};
    const If lo{"lo", true, true, true};
    std::string v4 = std::string(kRouteHeader) + kIpv4Subnet + kIpv4Default;
    std::string v4NoDefault = std::string(kRouteHeader) + kIpv4Subnet;
    struct Case {
        const char* name;
        std::vector<If> interfaces;
        std::string ipv4, ipv6;
        Status expected;
    } cases[] = {
        {"IPv4 default route", {lo, eth0}, v4, "", Status::ViaWiFi},
        {"IPv6 default route only", {lo, eth0}, v4NoDefault, kIpv6Default, Status::ViaWiFi},
        {"no default route", {lo, eth0}, v4NoDefault, "", Status::NotReachable},
        {"interface down", {lo, eth0Down}, v4, kIpv6Default, Status::NotReachable},
        {"interface without address", {lo, eth0NoAddress}, v4, "", Status::NotReachable},
        {"only the loopback", {lo}, v4, kIpv6Reject, Status::NotReachable},
        {"reject route on an up interface", {lo, eth0}, "", kIpv6RejectEth0, Status::NotReachable},
        {"garbage tables", {lo, eth0}, "eth0 zz 00 0003 0 0 0 00000000\n\n\t", "0 0 0", Status::NotReachable},
        {"nothing at all", {}, "", "", Status::NotReachable},
    };
    // statusFrom works only on its arguments, so each case checks the rule without touching the
    // machine's real network.
    for (const auto& c : cases)
        EXPECT_EQ(Reachability::statusFrom(c.interfaces, c.ipv4, c.ipv6), c.expected) << c.name;
}

TEST(ReachabilityRule, TheSystemNeverReportsMobileData) {
    // The system's status is never ViaWWAN. A new monitor with no override starts from that same
    // system status.
    EXPECT_NE(Reachability::systemStatus(), Status::ViaWWAN);
    EXPECT_EQ(Reachability::forInternetConnection()->currentStatus(), Reachability::systemStatus());
}

TEST_F(ReachabilityTest, OverrideNotifiesStartedMonitorsOnTheMainLoop) {
    auto monitor = Reachability::forInternetConnection();
    std::vector<Status> handled;
    std::vector<const void*> posters;
    monitor->setChangeHandler([&](Status s) { handled.push_back(s); });
    auto observation = kit::NotificationCenter::defaultCenter().observe(
        kit::kReachabilityChangedNotification, [&](const kit::Notification& n) {
            posters.push_back(n.object);
            EXPECT_EQ(n.objectAs<Reachability>()->currentStatus(), Status::ViaWWAN);
        });
    ASSERT_TRUE(monitor->startNotifier());

    Reachability::setOverride(Status::ViaWWAN);
    EXPECT_EQ(monitor->currentStatus(), Status::ViaWWAN);
    // setOverride changes currentStatus at once but only queues the reports. The handler sees them
    // once the main loop runs.
    EXPECT_TRUE(handled.empty()) << "reported on the loop, not inside setOverride";
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(handled, std::vector<Status>{Status::ViaWWAN});
    EXPECT_EQ(posters, std::vector<const void*>{monitor.get()});

    Reachability::setOverride(Status::ViaWWAN);  // no change, no report
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(handled.size(), 1u);

    // After the observation goes, the notification observer is gone but the monitor's own change
    // handler still runs.
    observation.reset();
    Reachability::setOverride(Status::NotReachable);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(handled.back(), Status::NotReachable);

    // After stopNotifier, an override change must reach the handler no more.
    monitor->stopNotifier();
    Reachability::setOverride(Status::ViaWiFi);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(handled.size(), 2u) << "a stopped monitor stays quiet";
}

TEST_F(ReachabilityTest, AMonitorGoneBeforeTheReportIsSkipped) {
    auto monitor = Reachability::forInternetConnection();
    int calls = 0;
    monitor->setChangeHandler([&](Status) { ++calls; });
    ASSERT_TRUE(monitor->startNotifier());
    Reachability::setOverride(Status::ViaWWAN);
    monitor.reset();  // joins its watcher; the queued report must find nothing
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 0);
}
