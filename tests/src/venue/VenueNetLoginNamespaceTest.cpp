// The log-in with its real network defaults: bound to 0.0.0.0:20001, the discovery broadcast to
// 255.255.255.255:20001, packets keyed by the address of "en0". That only happens inside network
// namespaces this test makes itself, so not one datagram can leave the machine's own network:
//
//   phone namespace (unshare -rn)             box namespace (a thread's own)
//   en0 10.200.0.1/24, default route en0 <==veth==> venuebox0 10.200.0.2/24
//   the run under test                        the venue box: discovery on 0.0.0.0:20001
//
// The outer test re-runs this test binary under `unshare -rn` for the inner one, which refuses to
// run anywhere but in a network namespace other than the one the outer test ran in.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/SettingsKeys.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/net/NetworkInterface.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/ProgressHUD.h"
#include "sandbox/venue_box/VenueBox.h"
#include "src/app/ScreenHostApp.h"
#include "venue/VenueNetLogin.h"

namespace {

constexpr const char* kParentNamespaceEnv = "OVIDRA_VENUE_TEST_PARENT_NETNS";
constexpr const char* kInnerTest = "VenueNetLoginNamespace.DISABLED_LogsInByBroadcastInsideTheNamespace";

std::string networkNamespaceId() {
    struct stat st {};
    if (::stat("/proc/self/ns/net", &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string ownExecutable() {
    std::array<char, 4096> path{};
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
}

// A thread in a network namespace of its own, where the box's sockets are made. Work handed to
// it runs there; the namespace lives as long as the thread (and the box's sockets).
class BoxNamespace {
public:
    BoxNamespace() {
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return tid_ != 0; });
    }
    ~BoxNamespace() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool ok() const { return ok_; }
    pid_t tid() const { return tid_; }

    // Runs `work` on the namespace's thread and waits for it.
    void run(std::function<void()> work) {
        std::unique_lock lock(mutex_);
        work_ = std::move(work);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !work_; });
    }

private:
    void serve() {
        const bool unshared = ::unshare(CLONE_NEWNET) == 0;
        std::unique_lock lock(mutex_);
        ok_ = unshared;
        tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
        changed_.notify_all();
        for (;;) {
            changed_.wait(lock, [&] { return done_ || work_; });
            if (done_) return;
            work_();
            work_ = nullptr;
            changed_.notify_all();
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> work_;
    pid_t tid_ = 0;
    bool ok_ = false;
    bool done_ = false;
};

class HomeStandIn : public kit::ViewController {
public:
    std::string className() const override { return "HomeStandIn"; }
};

TEST(VenueNetLoginNamespace, LogsInByRealBroadcastInItsOwnNetworkNamespace) {
    if (!shell("unshare -rn true >/dev/null 2>&1"))
        GTEST_SKIP() << "unprivileged user and network namespaces are not allowed here (`unshare -rn true` "
                        "failed): the log-in by real broadcast to 255.255.255.255 is not exercised";
    if (!shell("unshare -rn ip link add ovidra-probe0 type veth peer name ovidra-probe1 >/dev/null 2>&1"))
        GTEST_SKIP() << "a veth pair cannot be made inside an unprivileged network namespace here (iproute2 "
                        "missing or veth not allowed): the log-in by real broadcast is not exercised";
    const std::string exe = ownExecutable();
    ASSERT_FALSE(exe.empty());
    const std::string command = "timeout 120 unshare -rn env " + std::string(kParentNamespaceEnv) + "=" +
                                networkNamespaceId() + " '" + exe + "' --gtest_also_run_disabled_tests " +
                                "--gtest_filter=" + kInnerTest + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    std::array<char, 4096> chunk{};
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Run by the test above inside `unshare -rn`; skipped anywhere else.
TEST(VenueNetLoginNamespace, DISABLED_LogsInByBroadcastInsideTheNamespace) {
    const char* parent = std::getenv(kParentNamespaceEnv);
    if (!parent) GTEST_SKIP() << "runs only inside the network namespace that the test above makes";
    // Never build interfaces or broadcast in the namespace we were started from.
    ASSERT_NE(networkNamespaceId(), parent);
    ASSERT_EQ(kit::NetworkInterface::ipv4Address("en0"), "error") << "not a fresh network namespace";

    ASSERT_TRUE(shell("ip link add en0 type veth peer name venuebox0"));
    ASSERT_TRUE(shell("ip addr add 10.200.0.1/24 dev en0 && ip link set en0 up && ip link set lo up"));
    // The limited broadcast needs a route; on a phone it is the Wi-Fi's default route.
    ASSERT_TRUE(shell("ip route add default dev en0"));

    BoxNamespace boxNamespace;
    ASSERT_TRUE(boxNamespace.ok()) << "cannot make the box's network namespace";
    ASSERT_TRUE(shell("ip link set venuebox0 netns " + std::to_string(boxNamespace.tid())));

    sandbox::VenueBoxOptions options;
    options.bindAddress = "0.0.0.0";
    options.port = 20001;
    options.serverAddress = "10.200.0.2";
    options.expectedIdentity = sandbox::VenueExpectedIdentity{"440304199001051235", "张三", "13800138000"};
    sandbox::VenueBox box(options);
    bool boxStarted = false;
    std::string error;
    boxNamespace.run([&] {
        if (!shell(
                "ip addr add 10.200.0.2/24 dev venuebox0 && ip link set venuebox0 up && ip link set lo up")) {
            error = "cannot configure venuebox0";
            return;
        }
        boxStarted = box.start(&error);
    });
    ASSERT_TRUE(boxStarted) << error;

    kit::Log::startCapture();
    kit::testing::Simulator sim;
    auto home = std::make_shared<HomeStandIn>();
    sim.launch(std::make_shared<testhost::ScreenHostApp>([home] { return home; }));
    auto& store = kit::Settings::standard();
    store.set(kUserTelPhone, kit::Value("13800138000"));
    store.set(kUserIdCard, kit::Value("440304199001051235"));
    store.set(kUserName, kit::Value("张三"));
    // The network settings stay as shipped; only the sender threads' pauses are short.
    auto& config = kit::Config::shared();
    config.set(VenueNetLogin::kBroadcastPauseKey, kit::Value(0.01));
    config.set(VenueNetLogin::kAnswerPollKey, kit::Value(0.01));
    config.set(VenueNetLogin::kIdentityPauseKey, kit::Value(0.01));

    auto run = VenueNetLogin::start(home);
    EXPECT_EQ(run->address(), "10.200.0.1");
    EXPECT_EQ(run->localPort(), 20001);
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return run->state() == VenueNetLogin::State::Done; }, 20))
        << "state " << static_cast<int>(run->state());
    EXPECT_EQ(store.text(kUserMac), std::optional<std::string>("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(sim.driver().hudText(), VenueNetLogin::kSuccessText);
    EXPECT_EQ(sim.driver().topScreenClass(), "WebViewController");
    // Our own broadcast came back to our socket.
    EXPECT_TRUE(kit::Log::capturedContains("REVC1:广播数据解析成功，kelvor-wlan-product,from = 10.200.0.1"));

    const auto report = box.report();
    EXPECT_EQ(report.discoveries, 1);
    ASSERT_EQ(report.identities.size(), 1u);
    EXPECT_TRUE(report.identities[0].accepted()) << ::testing::PrintToString(report.identities[0].problems);
    EXPECT_EQ(report.identities[0].fromHost, "10.200.0.1");
    EXPECT_EQ(report.identities[0].fields.at("ip"), std::optional<std::string>("10.200.0.1"));

    run->stop();
    box.stop();
    kit::Log::stopCapture();
    kit::Config::shared().loadFromArgs(0, nullptr);
}

}  // namespace
