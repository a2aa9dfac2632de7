/*
 * Exercises UdpSocket over the loopback address. Each test binds its sockets to port 0 so the
 * system picks a free port, installs receive handlers that fill captured locals, and spins the
 * main RunLoop until those locals change. The handlers run on the thread that runs the main loop,
 * so the tests share plain locals with them without locking. Sending needs a bound socket;
 * receiving needs bind and then either beginReceiving for continuous delivery or receiveOnce for
 * one datagram per call. The last tests check that close and destruction free the port, and that
 * each misuse returns a failed Result with a non-empty error.
 */
#include "kit/net/UdpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "kit/foundation/RunLoop.h"
#include "kit/net/NetworkInterface.h"

using kit::Data;
using kit::RunLoop;
using kit::UdpSocket;

namespace {

// One datagram as a receive handler saw it: the payload as text, plus the sender's address and
// port.
struct Received {
    std::string text;
    std::string host;
    std::uint16_t port;
};

// Copies the string's characters byte for byte into a Data, with no terminating zero.
Data bytes(const std::string& text) {
    return Data(text.begin(), text.end());
}

// Port 0 lets the system choose, so a non-zero localPort() shows the bind took effect; failures go
// through EXPECT so the caller still gets the socket.
std::shared_ptr<UdpSocket> boundOnLoopback() {
    auto socket = UdpSocket::create();
    auto bound = socket->bind(0, "127.0.0.1");
    EXPECT_TRUE(bound) << bound.error();
    EXPECT_NE(socket->localPort(), 0);
    return socket;
}

// Our sockets use SO_REUSEADDR, which lets UDP sockets share a port; a plain socket without it
// can bind only a port nobody holds.
bool portIsFree(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only a bind returning 0 counts as free, and the probe is closed right after so checking
    // never keeps the port taken; if ::socket fails, fd is -1, bind fails and the port reads as
    // taken.
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

}  // namespace

// b answers every datagram from inside its handler, so one ping brings one pong; waiting for atA
// alone therefore covers both directions. The recorded thread id shows delivery happens on the
// thread running the main loop.
TEST(UdpSocket, ExchangesDatagramsWithTheSendersAddressOnTheMainLoop) {
    auto a = boundOnLoopback();
    auto b = boundOnLoopback();
    std::vector<Received> atA, atB;
    std::thread::id handlerThread;
    b->setReceiveHandler([&](const Data& d, const std::string& host, std::uint16_t port) {
        handlerThread = std::this_thread::get_id();
        atB.push_back({std::string(d.begin(), d.end()), host, port});
        EXPECT_TRUE(b->sendTo(bytes("pong"), host, port));  // answer whoever asked
    });
    a->setReceiveHandler([&](const Data& d, const std::string& host, std::uint16_t port) {
        atA.push_back({std::string(d.begin(), d.end()), host, port});
    });
    ASSERT_TRUE(a->beginReceiving());
    ASSERT_TRUE(b->beginReceiving());
    ASSERT_TRUE(a->enableBroadcast(true));

    auto sent = a->sendTo(bytes("ping"), "127.0.0.1", b->localPort());
    ASSERT_TRUE(sent) << sent.error();
    // The assertion fails the test if runUntil reports that the pong never arrived.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !atA.empty(); }));
    ASSERT_EQ(atB.size(), 1u);
    EXPECT_EQ(atB[0].text, "ping");
    EXPECT_EQ(atB[0].host, "127.0.0.1");
    // The sender port b sees is a's bound port, because a sent from its own socket.
    EXPECT_EQ(atB[0].port, a->localPort());
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_EQ(atA[0].text, "pong");
    EXPECT_EQ(atA[0].port, b->localPort());
}

// sendTo runs on a second thread and is joined before the main loop runs, yet delivery still comes
// through b's handler on the main loop.
TEST(UdpSocket, SendsFromAnotherThread) {
    auto a = boundOnLoopback();
    auto b = boundOnLoopback();
    std::vector<std::string> got;
    b->setReceiveHandler(
        [&](const Data& d, const std::string&, std::uint16_t) { got.emplace_back(d.begin(), d.end()); });
    ASSERT_TRUE(b->beginReceiving());
    std::thread sender([&] { EXPECT_TRUE(a->sendTo(bytes("from a thread"), "127.0.0.1", b->localPort())); });
    sender.join();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0], "from a thread");
}

// Three datagrams wait in the queue, but one receiveOnce arms exactly one delivery: after
// runUntilIdle, the second one still has not arrived.
TEST(UdpSocket, ReceiveOnceDeliversOneDatagramPerCallInOrder) {
    auto a = boundOnLoopback();
    auto b = boundOnLoopback();
    std::vector<std::string> got;
    b->setReceiveHandler(
        [&](const Data& d, const std::string&, std::uint16_t) { got.emplace_back(d.begin(), d.end()); });
    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(a->sendTo(bytes(text), "127.0.0.1", b->localPort()));

    ASSERT_TRUE(b->receiveOnce());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.size() == 1; }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(got.size(), 1u) << "nothing more until the next receive is armed";

    // The app's handler arms its next receive from inside itself.
    b->setReceiveHandler([&](const Data& d, const std::string&, std::uint16_t) {
        got.emplace_back(d.begin(), d.end());
        EXPECT_TRUE(b->receiveOnce());
    });
    ASSERT_TRUE(b->receiveOnce());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
}

// A second close must be harmless. The "late" datagram sent just before close must not reach the
// handler, and afterwards sends and receives fail while the port becomes bindable again.
TEST(UdpSocket, CloseIsIdempotentStopsDeliveryAndFreesThePort) {
    auto a = boundOnLoopback();
    auto b = boundOnLoopback();
    // While b holds the port, a plain probe without SO_REUSEADDR cannot bind it.
    EXPECT_FALSE(portIsFree(b->localPort()));
    int calls = 0;
    b->setReceiveHandler([&](const Data&, const std::string&, std::uint16_t) { ++calls; });
    ASSERT_TRUE(b->beginReceiving());
    // Kept for the checks after close and for rebinding the very same port below.
    std::uint16_t port = b->localPort();
    ASSERT_TRUE(a->sendTo(bytes("late"), "127.0.0.1", port));
    b->close();  // the datagram may already be on its way to the loop
    b->close();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(b->isClosed());
    auto sent = b->sendTo(bytes("x"), "127.0.0.1", a->localPort());
    EXPECT_FALSE(sent);
    EXPECT_FALSE(sent.error().empty());
    EXPECT_FALSE(b->beginReceiving());
    EXPECT_TRUE(portIsFree(port));

    // A receiving socket dropped without close() joins its thread and frees the port too.
    auto again = UdpSocket::create();
    // Rebinding the exact port b held shows that close released it.
    ASSERT_TRUE(again->bind(port, "127.0.0.1"));
    ASSERT_TRUE(again->beginReceiving());
    EXPECT_FALSE(portIsFree(port));
    // Dropping the last reference must stop receiving and release the port before reset returns:
    // the very next probe binds it.
    again.reset();
    EXPECT_TRUE(portIsFree(port));
}

// Each case runs on a fresh socket, so a bind made in one case never carries into the next.
TEST(UdpSocket, ReportsErrorsInsteadOfFailingSilently) {
    struct Case {
        const char* name;
        std::function<kit::Result<void>(UdpSocket&)> call;
    } cases[] = {
        {"bind to a malformed address", [](UdpSocket& s) { return s.bind(0, "999.1.1.1"); }},
        {"bind twice",
         [](UdpSocket& s) {
             EXPECT_TRUE(s.bind(0, "127.0.0.1"));
             return s.bind(0, "127.0.0.1");
         }},
        {"receive before bind", [](UdpSocket& s) { return s.beginReceiving(); }},
        {"broadcast before bind", [](UdpSocket& s) { return s.enableBroadcast(true); }},
        {"send to a host name",
         [](UdpSocket& s) {
             EXPECT_TRUE(s.bind(0, "127.0.0.1"));
             // Only numeric addresses are accepted as destinations, so "localhost" must be
             // refused.
             return s.sendTo(bytes("x"), "localhost", 9);
         }},
        {"send before bind", [](UdpSocket& s) { return s.sendTo(bytes("x"), "127.0.0.1", 9); }},
    };
    for (const auto& c : cases) {
        auto socket = UdpSocket::create();
        auto result = c.call(*socket);
        EXPECT_FALSE(result) << c.name;
        EXPECT_FALSE(result.error().empty()) << c.name;
    }
}

// Lookups report the string "error" instead of an address, both for an unknown interface name and
// for an empty one.
TEST(NetworkInterface, Ipv4AddressOfANamedInterface) {
    EXPECT_EQ(kit::NetworkInterface::ipv4Address("lo"), "127.0.0.1");
    EXPECT_EQ(kit::NetworkInterface::ipv4Address("no-such-if0"), "error");
    EXPECT_EQ(kit::NetworkInterface::ipv4Address(""), "error");
}
