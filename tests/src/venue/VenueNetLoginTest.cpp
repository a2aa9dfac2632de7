#include "venue/VenueNetLogin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/SettingsKeys.h"
#include "base/WebViewController.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/net/NetworkInterface.h"
#include "kit/net/UdpSocket.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/ProgressHUD.h"
#include "sandbox/venue_box/VenueBox.h"
#include "src/app/ScreenHostApp.h"
#include "venue/PacketData01.h"
#include "venue/PacketKey.h"
#include "venue/VenueDatagram.h"

namespace {

using State = VenueNetLogin::State;

constexpr const char* kPhone = "13800138000";
constexpr const char* kIdCard = "440304199001051235";
constexpr const char* kName = "张三";
constexpr const char* kBoxMac = "AA:BB:CC:DD:EE:FF";
constexpr const char* kOldMac = "11:22:33:44:55:66";

// The page the run is started from; the web page goes on its navigation stack, and it holds the
// sender threads as the home page does.
class HomeStandIn : public kit::ViewController, public VenueNetLoginHost {
public:
    std::string className() const override { return "HomeStandIn"; }
    void setTdSendData(std::shared_ptr<std::thread> thread) override { tdSendData = std::move(thread); }
    void setTdBroad(std::shared_ptr<std::thread> thread) override { tdBroad = std::move(thread); }

    std::shared_ptr<std::thread> tdSendData;
    std::shared_ptr<std::thread> tdBroad;
};

// The loopback address the run keys its packets with (the "lo" interface's), as the box must.
std::string phoneAddress() {
    return kit::NetworkInterface::ipv4Address("lo");
}

class VenueNetLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Log::startCapture();
        sim = std::make_unique<kit::testing::Simulator>();
        home = std::make_shared<HomeStandIn>();
        sim->launch(std::make_shared<testhost::ScreenHostApp>([this] { return home; }));
        auto& store = kit::Settings::standard();
        store.set(kUserTelPhone, kit::Value(kPhone));
        store.set(kUserIdCard, kit::Value(kIdCard));
        store.set(kUserName, kit::Value(kName));

        // Loopback only: the phone on 127.0.0.1 (keyed by "lo"), the box on 127.0.0.2, free ports,
        // short pauses so the sender threads do not hold the tests up.
        auto& config = kit::Config::shared();
        config.set(VenueNetLogin::kBindAddressKey, kit::Value("127.0.0.1"));
        config.set(VenueNetLogin::kBindPortKey, kit::Value(0));
        config.set(VenueNetLogin::kInterfaceKey, kit::Value("lo"));
        config.set(VenueNetLogin::kDiscoveryAddressKey, kit::Value("127.0.0.2"));
        config.set(VenueNetLogin::kDiscoveryPortKey, kit::Value(9));  // set again by startBox
        config.set(VenueNetLogin::kBroadcastPauseKey, kit::Value(0.01));
        config.set(VenueNetLogin::kAnswerPollKey, kit::Value(0.01));
        config.set(VenueNetLogin::kIdentityPauseKey, kit::Value(0.01));
    }

    void TearDown() override {
        for (auto& r : runs) r->stop();
        runs.clear();
        for (auto& b : boxes) b->stop();
        sim.reset();
        kit::Log::stopCapture();
        kit::Config::shared().loadFromArgs(0, nullptr);
        packetKey = {};
    }

    static sandbox::VenueBoxOptions boxOptions(sandbox::VenueBoxFaults faults = {}) {
        sandbox::VenueBoxOptions options;
        options.bindAddress = "127.0.0.2";
        options.phoneAddress = phoneAddress();
        options.expectedIdentity = sandbox::VenueExpectedIdentity{kIdCard, kName, kPhone};
        options.macText = kBoxMac;
        options.faults = std::move(faults);
        return options;
    }

    // Starts a box and points the run's discovery at it.
    sandbox::VenueBox& startBox(sandbox::VenueBoxOptions options) {
        boxes.push_back(std::make_unique<sandbox::VenueBox>(std::move(options)));
        std::string error;
        EXPECT_TRUE(boxes.back()->start(&error)) << error;
        kit::Config::shared().set(VenueNetLogin::kDiscoveryAddressKey, kit::Value(boxes.back()->address()));
        kit::Config::shared().set(VenueNetLogin::kDiscoveryPortKey, kit::Value(boxes.back()->port()));
        return *boxes.back();
    }

    std::shared_ptr<VenueNetLogin> startRun() {
        runs.push_back(VenueNetLogin::start(home));
        return runs.back();
    }

    static bool waitFor(const std::function<bool()>& done) { return kit::RunLoop::main().runUntil(done, 60); }
    bool waitForState(const std::shared_ptr<VenueNetLogin>& run, State state) {
        return waitFor([&] { return run->state() == state; });
    }

    // The box's report changes on its own thread, which does not wake the main loop: wait for the
    // send on the main loop first, then for the box.
    static bool discoveryReached(const sandbox::VenueBox& box) {
        return waitFor([] { return kit::Log::capturedContains("UDP成功发送数据"); }) &&
               box.waitUntil([](const auto& r) { return r.discoveries == 1; }, 10);
    }

    std::string storedMac() { return kit::Settings::standard().text(kUserMac).value_or(""); }
    kit::testing::Driver& d() { return sim->driver(); }

    // A run that ended for good: threads gone, socket closed.
    static void expectEnded(const VenueNetLogin& run) {
        EXPECT_FALSE(run.isRunning());
        EXPECT_FALSE(run.hasLiveSenders());
        ASSERT_TRUE(run.udpSocket());
        EXPECT_TRUE(run.udpSocket()->isClosed());
    }

    void expectSucceeded(const std::shared_ptr<VenueNetLogin>& run, const std::string& mac) {
        ASSERT_TRUE(waitForState(run, State::Done)) << "state " << static_cast<int>(run->state());
        expectEnded(*run);
        EXPECT_EQ(storedMac(), mac);
        EXPECT_EQ(d().hudText(), VenueNetLogin::kSuccessText);
        EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Success);
        ASSERT_EQ(d().topScreenClass(), "WebViewController");
        auto* page = dynamic_cast<WebViewController*>(d().topScreen());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->titleName(), "");
        EXPECT_EQ(page->URLstring(), "");
    }

    // A run has no time-out: long after, it still listens in `state`, nothing is shown and the MAC
    // we had stays.
    void expectStillWaiting(const std::shared_ptr<VenueNetLogin>& run, State state) {
        // Each sender logs its send after it has handed the send and its HUD text to the main loop.
        ASSERT_TRUE(waitFor([&] {
            return kit::Log::capturedContains("SENT (0): 一条广播") &&
                   (state == State::Started || kit::Log::capturedContains("SENT (0): 发送了一条02包"));
        }));
        d().advance(600);
        EXPECT_EQ(run->state(), state);
        ASSERT_TRUE(run->udpSocket());
        EXPECT_FALSE(run->udpSocket()->isClosed());
        EXPECT_FALSE(kit::ProgressHUD::isVisible());
        EXPECT_EQ(storedMac(), kOldMac);
        EXPECT_EQ(d().topScreenClass(), "HomeStandIn");
        // Without an answer the identity sender is still waiting for one.
        if (state == State::Started) {
            EXPECT_TRUE(run->hasLiveSenders());
        }
    }

    std::unique_ptr<kit::testing::Simulator> sim;
    std::shared_ptr<HomeStandIn> home;
    std::vector<std::unique_ptr<sandbox::VenueBox>> boxes;
    std::vector<std::shared_ptr<VenueNetLogin>> runs;
};

TEST_F(VenueNetLoginTest, LogsInStoresTheMacAndOpensAnEmptyWebPage) {
    auto& box = startBox(boxOptions());
    auto run = startRun();
    // The page holds the run's two sender threads.
    ASSERT_TRUE(run->tdSendData());
    ASSERT_TRUE(run->tdBroad());
    EXPECT_EQ(home->tdSendData, run->tdSendData());
    EXPECT_EQ(home->tdBroad, run->tdBroad());
    EXPECT_EQ(run->address(), phoneAddress());
    const std::uint16_t phonePort = run->localPort();
    EXPECT_NE(phonePort, 0);
    expectSucceeded(run, kBoxMac);

    const auto report = box.report();
    EXPECT_EQ(report.discoveries, 1);
    ASSERT_EQ(report.identities.size(), 1u);
    const auto& identity = report.identities[0];
    EXPECT_TRUE(identity.accepted()) << ::testing::PrintToString(identity.problems);
    EXPECT_EQ(identity.fromPort, phonePort);
    EXPECT_EQ(identity.fields.at("randomCode"), std::optional<std::string>(box.report().answersSent[0]));
    EXPECT_EQ(run->serverIp(), box.serverAddress());
    EXPECT_EQ(run->serverPort(), box.serverPort());
    EXPECT_TRUE(run->isBroadSuccess());
    EXPECT_FALSE(home->tdSendData->joinable());  // joined when the run ended
    EXPECT_FALSE(home->tdBroad->joinable());

    for (const char* line :
         {"Ready", "SENT (0): 一条广播", "SENT (0): 发送了一条02包", "UDP成功发送数据",
          "RECV6: 03包有响应,响应结果是0, Mac：AA:BB:CC:DD:EE:FF", "mac = AA:BB:CC:DD:EE:FF", "UDP广播关闭"})
        EXPECT_TRUE(kit::Log::capturedContains(line)) << line;
    EXPECT_TRUE(kit::Log::capturedContains("RECV: 广播响应数据解析成功，对方IP： 127.0.0.2"));
    // The phone number goes to the log masked only.
    EXPECT_FALSE(kit::Log::capturedContains(kPhone));
    EXPECT_TRUE(kit::Log::capturedContains("138******00"));
}

TEST_F(VenueNetLoginTest, AnyResultCodeCompletesAndAPhoneOnlyUserSendsEmptySlots) {
    kit::Settings::standard().remove(kUserIdCard);
    kit::Settings::standard().remove(kUserName);
    auto options = boxOptions();
    options.expectedIdentity = sandbox::VenueExpectedIdentity{"", "", kPhone};
    options.resultCode = 7;
    auto& box = startBox(options);
    auto run = startRun();
    expectSucceeded(run, kBoxMac);
    EXPECT_TRUE(kit::Log::capturedContains("RECV6: 03包有响应,响应结果是7"));
    ASSERT_EQ(box.report().identities.size(), 1u);
    EXPECT_TRUE(box.report().identities[0].accepted());
}

TEST_F(VenueNetLoginTest, WithoutAnInterfaceAddressTheRunKeysWithError) {
    kit::Config::shared().set(VenueNetLogin::kInterfaceKey, kit::Value("ovidra-none9"));
    auto options = boxOptions();
    options.phoneAddress = "error";
    startBox(options);
    auto run = startRun();
    EXPECT_EQ(run->address(), "error");
    expectSucceeded(run, kBoxMac);
}

// Junk from the venue before its genuine reply is logged and the run goes on.
struct JunkCase {
    const char* name;
    sandbox::VenueJunk junk;
    bool onResult;
    const char* logLine;
};

void PrintTo(const JunkCase& c, std::ostream* os) {
    *os << c.name;
}

class VenueNetLoginJunkTest : public VenueNetLoginTest, public ::testing::WithParamInterface<JunkCase> {};

TEST_P(VenueNetLoginJunkTest, IsLoggedAndTheLogInStillCompletes) {
    const JunkCase& c = GetParam();
    sandbox::VenueBoxFaults faults;
    (c.onResult ? faults.resultJunk : faults.answerJunk).kind = c.junk;
    auto& box = startBox(boxOptions(faults));
    auto run = startRun();
    expectSucceeded(run, kBoxMac);
    EXPECT_EQ(box.report().junkSent, 1);
    EXPECT_TRUE(kit::Log::capturedContains(c.logLine)) << c.logLine;
}

INSTANTIATE_TEST_SUITE_P(
    Junk, VenueNetLoginJunkTest,
    ::testing::Values(
        JunkCase{"AnswerNotBase64", sandbox::VenueJunk::NonBase64, false, "RECV: 数据长度错误"},
        JunkCase{"AnswerLineBreak", sandbox::VenueJunk::LineBreak, false, "RECV: 数据长度错误"},
        JunkCase{"AnswerEmpty", sandbox::VenueJunk::Empty, false, "RECV: 数据长度错误"},
        JunkCase{"AnswerHeaderOnly", sandbox::VenueJunk::HeaderOnly, false, "RECV: 数据长度错误"},
        JunkCase{"AnswerUnknownType", sandbox::VenueJunk::UnknownType, false, "RECV6: 没此数据"},
        JunkCase{"ResultNotBase64", sandbox::VenueJunk::NonBase64, true, "RECV: 数据长度错误"},
        JunkCase{"ResultLineBreak", sandbox::VenueJunk::LineBreak, true, "RECV: 数据长度错误"},
        JunkCase{"ResultEmpty", sandbox::VenueJunk::Empty, true, "RECV: 数据长度错误"},
        JunkCase{"ResultHeaderOnly", sandbox::VenueJunk::HeaderOnly, true, "RECV: 数据长度错误"},
        JunkCase{"ResultUnknownType", sandbox::VenueJunk::UnknownType, true, "RECV6: 没此数据"}),
    [](const auto& info) { return std::string(info.param.name); });

// Faults that leave the run without a usable answer or result: it keeps waiting, and the MAC we
// had stays.
struct SilentCase {
    const char* name;
    sandbox::VenueBoxFaults faults;
    bool answerTaken;  // the identity went out (or its send failed); the run waits for a result
    const char* logLine;
    bool identityArrives = true;  // false: the answer named no address or port a send can go to
};

sandbox::VenueBoxFaults silent() {
    sandbox::VenueBoxFaults f;
    f.silent = true;
    return f;
}
sandbox::VenueBoxFaults noResult() {
    sandbox::VenueBoxFaults f;
    f.noResult = true;
    return f;
}
sandbox::VenueBoxFaults answerLength(std::size_t n) {
    sandbox::VenueBoxFaults f;
    f.answerBodyLength = n;
    return f;
}
sandbox::VenueBoxFaults resultLength(std::size_t n) {
    sandbox::VenueBoxFaults f;
    f.resultBodyLength = n;
    return f;
}
sandbox::VenueBoxFaults junkInstead(sandbox::VenueJunk junk, bool onResult) {
    sandbox::VenueBoxFaults f;
    (onResult ? f.resultJunk : f.answerJunk) = {junk, true};
    return f;
}
sandbox::VenueBoxFaults badUtf8(sandbox::VenueBadUtf8Slot slot) {
    sandbox::VenueBoxFaults f;
    f.badUtf8 = slot;
    return f;
}
sandbox::VenueBoxFaults portText(const char* text) {
    sandbox::VenueBoxFaults f;
    f.serverPortText = text;
    return f;
}
sandbox::VenueBoxFaults ipText(const char* text) {
    sandbox::VenueBoxFaults f;
    f.serverIpText = text;
    return f;
}

void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

class VenueNetLoginSilentTest : public VenueNetLoginTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(VenueNetLoginSilentTest, KeepsWaitingWithoutATimeOut) {
    const SilentCase& c = GetParam();
    kit::Settings::standard().set(kUserMac, kit::Value(kOldMac));
    auto& box = startBox(boxOptions(c.faults));
    auto run = startRun();
    ASSERT_TRUE(discoveryReached(box));
    if (c.answerTaken) {
        ASSERT_TRUE(waitForState(run, State::IdentitySent));
        if (c.identityArrives) {
            ASSERT_TRUE(box.waitUntil([](const auto& r) { return !r.identities.empty(); }, 10));
        }
    } else if (!*c.logLine) {
        // The hint is on show while the run waits for an answer.
        ASSERT_TRUE(waitFor([&] { return d().hudText() == VenueNetLogin::kConnectHint; }));
    }
    if (*c.logLine) {
        ASSERT_TRUE(waitFor([&] { return kit::Log::capturedContains(c.logLine); })) << c.logLine;
    }
    ASSERT_EQ(run->state(), c.answerTaken ? State::IdentitySent : State::Started);
    expectStillWaiting(run, c.answerTaken ? State::IdentitySent : State::Started);
    EXPECT_EQ(box.report().discoveries, 1);  // one discovery per run
    if (!c.answerTaken) {
        EXPECT_TRUE(box.report().identities.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VenueNetLoginSilentTest,
    ::testing::Values(
        SilentCase{"Silent", silent(), false, ""}, SilentCase{"NoResult", noResult(), true, ""},
        // (A body of 135 bytes is sent as the very datagram of a 136-byte one ending in 0x3D and
        // is read as that; 134 is the nearest shorter body that is refused.)
        SilentCase{"AnswerBody134", answerLength(134), false, "RECV4: 广播响应数据解析错误"},
        SilentCase{"AnswerBody137", answerLength(137), false, "RECV4: 广播响应数据解析错误"},
        SilentCase{"ResultBody17", resultLength(17), true, "RECV7: 03包数据解析错误"},
        SilentCase{"ResultBody19", resultLength(19), true, "RECV7: 03包数据解析错误"},
        SilentCase{"AnswerNotBase64Only", junkInstead(sandbox::VenueJunk::NonBase64, false), false,
                   "RECV: 数据长度错误"},
        SilentCase{"AnswerUnknownTypeOnly", junkInstead(sandbox::VenueJunk::UnknownType, false), false,
                   "RECV6: 没此数据"},
        SilentCase{"ResultLineBreakOnly", junkInstead(sandbox::VenueJunk::LineBreak, true), true,
                   "RECV: 数据长度错误"},
        SilentCase{"ResultEmptyOnly", junkInstead(sandbox::VenueJunk::Empty, true), true,
                   "RECV: 数据长度错误"},
        SilentCase{"ResultHeaderOnlyOnly", junkInstead(sandbox::VenueJunk::HeaderOnly, true), true,
                   "RECV: 数据长度错误"},
        // A server slot that is no IPv4 address (or not UTF-8) names nothing a send can go to.
        SilentCase{"ServerIpNotUtf8", badUtf8(sandbox::VenueBadUtf8Slot::ServerIp), true, "UDP发送数据失败",
                   false},
        SilentCase{"ServerNotAnAddress", ipText("venue.local"), true, "UDP发送数据失败", false},
        SilentCase{"ServerOctetTooLarge", ipText("127.0.0.256"), true, "UDP发送数据失败", false},
        // A port slot without digits (or not UTF-8) names port 0, to which nothing can be sent.
        SilentCase{"ServerPortNotUtf8", badUtf8(sandbox::VenueBadUtf8Slot::ServerPort), true,
                   "UDP发送数据失败", false},
        SilentCase{"PortAbc", portText("abc"), true, "UDP发送数据失败", false},
        // Without a random code the venue refuses the identity.
        SilentCase{"RandomCodeNotUtf8", badUtf8(sandbox::VenueBadUtf8Slot::RandomCode), true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VenueNetLoginTest, AUnitNameThatIsNotUtf8DoesNotMatter) {
    startBox(boxOptions(badUtf8(sandbox::VenueBadUtf8Slot::UnitName)));
    expectSucceeded(startRun(), kBoxMac);
}

TEST_F(VenueNetLoginTest, AResultFromAnotherAddressIsIgnoredAndTheGenuineOneCompletes) {
    kit::Settings::standard().remove(kUserMac);
    auto options = boxOptions();
    options.faults.resultJunk.kind = sandbox::VenueJunk::ThirdAddress;
    options.thirdAddress = "127.0.0.3";
    auto& box = startBox(options);
    auto run = startRun();
    expectSucceeded(run, kBoxMac);  // not the forged "66:66:66:66:66:66"
    EXPECT_EQ(box.report().forgedResultsSent, 1);
    EXPECT_TRUE(kit::Log::capturedContains("RECV7: 03包来源不符"));
}

// Venue servers that answer from a socket other than the one the identity went to.
TEST_F(VenueNetLoginTest, AResultFromTheVenueAddressOnAnotherPortCompletes) {
    kit::Settings::standard().remove(kUserMac);
    auto options = boxOptions();
    options.faults.resultJunk.kind = sandbox::VenueJunk::ThirdAddress;
    options.faults.resultJunk.replacesReply = true;
    options.thirdAddress = "";  // the server's address, another port
    auto& box = startBox(options);
    auto run = startRun();
    expectSucceeded(run, "66:66:66:66:66:66");
    EXPECT_EQ(box.report().forgedResultsSent, 1);
    EXPECT_FALSE(kit::Log::capturedContains("RECV7"));
}

// Venue boxes write the port and the MAC in more than one way; every form completes the log-in.
TEST_F(VenueNetLoginTest, PortAndMacFormsOfOtherBoxesComplete) {
    struct Case {
        const char* name;
        sandbox::VenuePortForm port;
        std::string mac;                    // the box's MAC text
        std::optional<std::string> stored;  // kUserMac afterwards
        bool macNotUtf8 = false;
    };
    const Case cases[] = {
        {"port with a plus sign", sandbox::VenuePortForm::PlusSign, kBoxMac, kBoxMac},
        {"port above 16 bits", sandbox::VenuePortForm::Above16Bits, kBoxMac, kBoxMac},
        {"MAC without separators", sandbox::VenuePortForm::Plain, "AABBCCDDEEFF", "AABBCCDDEEFF"},
        {"MAC not in pairs", sandbox::VenuePortForm::Plain, "A:B:C:D:E:F", "A:B:C:D:E:F"},
        {"no MAC", sandbox::VenuePortForm::Plain, "", ""},
        {"MAC not UTF-8", sandbox::VenuePortForm::Plain, kBoxMac, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Settings::standard().set(kUserMac, kit::Value(kOldMac));
        auto options = boxOptions();
        options.faults.serverPortForm = c.port;
        if (c.macNotUtf8) options.faults.badUtf8 = sandbox::VenueBadUtf8Slot::Mac;
        options.macText = c.mac;
        startBox(options);
        auto run = startRun();
        ASSERT_TRUE(waitForState(run, State::Done)) << "state " << static_cast<int>(run->state());
        EXPECT_EQ(kit::Settings::standard().text(kUserMac), c.stored);
        EXPECT_EQ(d().hudText(), VenueNetLogin::kSuccessText);
        EXPECT_EQ(d().topScreenClass(), "WebViewController");
        d().back();
    }
}

TEST_F(VenueNetLoginTest, TwoAnswersFromTheBoxLogInOnce) {
    sandbox::VenueBoxFaults faults;
    faults.twoAnswers = true;
    auto& box = startBox(boxOptions(faults));
    expectSucceeded(startRun(), kBoxMac);
    const auto report = box.report();
    EXPECT_EQ(report.answersSent.size(), 2u);
    ASSERT_EQ(report.identities.size(), 1u);
    EXPECT_TRUE(report.identities[0].accepted());
}

TEST_F(VenueNetLoginTest, TheIdentityGoesOnceToTheAnswerInForce) {
    // The sender's first look comes a whole poll after the start, as a rule after both answers.
    kit::Config::shared().set(VenueNetLogin::kAnswerPollKey, kit::Value(2.0));
    startBox(boxOptions(silent()));
    auto run = startRun();

    // Two venue servers that record what reaches them.
    struct Server {
        std::shared_ptr<kit::UdpSocket> socket = kit::UdpSocket::create();
        std::vector<kit::Data> received;
    };
    Server first, second;
    for (auto [server, address] : {std::pair{&first, "127.0.0.3"}, std::pair{&second, "127.0.0.4"}}) {
        ASSERT_TRUE(server->socket->bind(0, address));
        server->socket->setReceiveHandler([server](const kit::Data& datagram, const std::string&,
                                                   std::uint16_t) { server->received.push_back(datagram); });
        ASSERT_TRUE(server->socket->beginReceiving());
    }
    // Both answers are on their way before the main loop handles either.
    const PacketKey key = derivePacketKey(*venueKeySeed(), phoneAddress(), "20001");
    auto venue = kit::UdpSocket::create();
    ASSERT_TRUE(venue->bind(0, "127.0.0.2"));
    for (auto [server, code] : {std::pair{&first, "code-1"}, std::pair{&second, "code-2"}}) {
        PacketData01 answer;
        answer.setServerIp(server == &first ? "127.0.0.3" : "127.0.0.4");
        answer.setServerPort(std::to_string(server->socket->localPort()));
        answer.setRandomCode(code);
        ASSERT_TRUE(venue->sendTo(VenueDatagram::encode(answer, key), "127.0.0.1", run->localPort()));
    }
    ASSERT_TRUE(waitFor([&] { return !first.received.empty() || !second.received.empty(); }));
    // Normally both answers are in before the sender's first look and the later one wins; on a
    // starved machine the sender may look between them. Either way the identity goes, once, to the
    // server of the answer in force, with that answer's random code.
    const bool toSecond = !second.received.empty();
    Server& used = toSecond ? second : first;
    EXPECT_TRUE((toSecond ? first : second).received.empty());
    const auto decoded = VenueDatagram::decode(used.received[0], key);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    const auto& identity = std::get<PacketData02>(decoded->body);
    const std::string code = toSecond ? "code-2" : "code-1";
    EXPECT_EQ(identity.randomCode(), std::optional<std::string>(code));
    EXPECT_EQ(identity.mobileNo(), std::optional<std::string>(kPhone));
    // Both answers are taken, the later one last, whether or not the identity had left by then.
    ASSERT_TRUE(waitFor([] { return kit::Log::capturedContains("lastcode-2"); }));
    EXPECT_EQ(run->serverIp(), "127.0.0.4");
    EXPECT_EQ(run->lastrandomCode(), "code-2");
    EXPECT_EQ(run->state(), State::IdentitySent);
}

TEST_F(VenueNetLoginTest, AnAnswerAfterTheIdentityLeftIsShownAndTakenButSendsNothing) {
    auto& box = startBox(boxOptions(noResult()));
    auto run = startRun();
    ASSERT_TRUE(waitForState(run, State::IdentitySent));
    ASSERT_TRUE(box.waitUntil([](const auto& r) { return !r.identities.empty(); }, 10));
    ASSERT_TRUE(waitFor([&] { return !run->hasLiveSenders(); }));

    // A late answer naming another server, sent straight to the run's socket.
    PacketData01 answer;
    answer.setServerIp("127.0.0.3");
    answer.setServerPort("70000");
    answer.setRandomCode("late");
    auto peer = kit::UdpSocket::create();
    ASSERT_TRUE(peer->bind(0, "127.0.0.2"));
    const PacketKey key = derivePacketKey(*venueKeySeed(), phoneAddress(), "20001");
    ASSERT_TRUE(peer->sendTo(VenueDatagram::encode(answer, key), "127.0.0.1", run->localPort()));
    ASSERT_TRUE(waitFor([] { return kit::Log::capturedContains("lastlate"); }));
    EXPECT_EQ(d().hudText(), VenueNetLogin::kConnectingText);
    EXPECT_EQ(run->serverIp(), "127.0.0.3");
    EXPECT_EQ(run->serverPort(), 70000);  // the number as written; a send takes its low 16 bits
    EXPECT_EQ(run->lastrandomCode(), "late");
    EXPECT_EQ(run->state(), State::IdentitySent);
    d().advance(5);
    EXPECT_EQ(box.report().identities.size(), 1u);
}

// A result whose last scrambled byte happens to be 0x3D ("=") must not lose that byte to the
// Base64 padding rule. The box picks the MAC's last character to make it so; the key seed is
// chosen so that this character is a hexadecimal digit and the MAC a valid one.
TEST_F(VenueNetLoginTest, AResultEndingIn3DIsNotLost) {
    std::string seed;
    char last = 0;
    for (int i = 0; i < 10000 && !last; ++i) {
        const std::string candidate = "venue-test-seed-" + std::to_string(i);
        const char c = static_cast<char>(derivePacketKey(candidate, phoneAddress(), "20001")[5] ^ 0x3D);
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            seed = candidate;
            last = c;
        }
    }
    ASSERT_TRUE(last);
    kit::Config::shared().set(kVenueKeySeedConfigKey, kit::Value(seed));
    sandbox::VenueBoxFaults faults;
    faults.resultLastByte3D = true;
    startBox(boxOptions(faults));
    expectSucceeded(startRun(), std::string("AA:BB:CC:DD:EE:F") + last);
    EXPECT_TRUE(kit::Log::capturedContains("len =18 , data is:"));
}

TEST_F(VenueNetLoginTest, ASecondStartEndsTheFirstRun) {
    // The first run waits on a silent box with the real pauses stretched far beyond any test:
    // stopping it must wake its threads at once. It keys its packets with "error" (no interface
    // address), the second with the loopback address: the process's one key follows the run.
    auto& config = kit::Config::shared();
    config.set(VenueNetLogin::kBroadcastPauseKey, kit::Value(600));
    config.set(VenueNetLogin::kAnswerPollKey, kit::Value(600));
    config.set(VenueNetLogin::kInterfaceKey, kit::Value("ovidra-none9"));
    auto quietOptions = boxOptions(silent());
    quietOptions.phoneAddress = "error";
    auto& quiet = startBox(quietOptions);
    auto first = startRun();
    ASSERT_TRUE(discoveryReached(quiet));
    ASSERT_TRUE(waitFor([&] { return d().hudText() == VenueNetLogin::kConnectHint; }));
    EXPECT_EQ(packetKey, derivePacketKey(*venueKeySeed(), "error", "20001"));

    config.set(VenueNetLogin::kBroadcastPauseKey, kit::Value(0.01));
    config.set(VenueNetLogin::kAnswerPollKey, kit::Value(0.01));
    config.set(VenueNetLogin::kInterfaceKey, kit::Value("lo"));
    auto& venue = startBox(boxOptions());
    auto second = startRun();
    EXPECT_EQ(first->state(), State::Stopped);
    expectEnded(*first);
    EXPECT_EQ(packetKey, derivePacketKey(*venueKeySeed(), phoneAddress(), "20001"));
    expectSucceeded(second, kBoxMac);

    // Only the second run's identity went out; the first run stays ended.
    EXPECT_TRUE(quiet.report().identities.empty());
    EXPECT_EQ(venue.report().identities.size(), 1u);
    d().advance(60);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(first->state(), State::Stopped);
}

TEST_F(VenueNetLoginTest, DroppingTheRunEndsIt) {
    auto& quiet = startBox(boxOptions(silent()));
    std::weak_ptr<VenueNetLogin> weak;
    std::shared_ptr<kit::UdpSocket> socket;
    {
        auto run = VenueNetLogin::start(home);
        weak = run;
        socket = run->udpSocket();
        ASSERT_TRUE(discoveryReached(quiet));
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(socket->isClosed());
}

class VenueNetLoginStartTest : public VenueNetLoginTest {
protected:
    void expectStartFailed(const char* logLine) {
        auto run = startRun();
        EXPECT_EQ(run->state(), State::Failed);
        EXPECT_FALSE(run->hasLiveSenders());
        EXPECT_FALSE(run->tdSendData());
        EXPECT_FALSE(home->tdSendData);
        // Only the debug log knows.
        d().runUntilIdle();
        EXPECT_FALSE(kit::ProgressHUD::isVisible());
        EXPECT_TRUE(kit::Log::capturedContains(logLine)) << logLine;
        EXPECT_FALSE(kit::Log::capturedContains("Ready"));
        run->stop();  // harmless on a run that never started
        EXPECT_EQ(run->state(), State::Failed);
    }
};

TEST_F(VenueNetLoginStartTest, APortThatCannotBeBoundOnlyWritesTheDebugLine) {
    // A port held by a socket without address reuse cannot be bound again.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    kit::Config::shared().set(VenueNetLogin::kBindPortKey,
                              kit::Value(static_cast<int>(ntohs(addr.sin_port))));
    expectStartFailed("Error binding: ");
    ::close(holder);
}

TEST_F(VenueNetLoginStartTest, AMissingKeySeedOnlyWritesTheDebugLine) {
    kit::Config::shared().set(kVenueKeySeedConfigKey, kit::Value());
    expectStartFailed("no key seed");
}

}  // namespace
