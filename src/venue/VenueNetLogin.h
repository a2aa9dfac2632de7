#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "kit/foundation/Value.h"
#include "venue/PacketKey.h"

namespace kit {
class UdpSocket;
class ViewController;
}  // namespace kit

// The page a log-in run is started from may hold the run's two sender threads, as the home page
// does (its tdSendData / tdBroad). The run hands them over when it starts them; the run itself
// keeps them too and joins them when it ends, so the page's references never outlive a running
// thread's last owner.
class VenueNetLoginHost {
public:
    virtual void setTdSendData(std::shared_ptr<std::thread> thread) = 0;
    virtual void setTdBroad(std::shared_ptr<std::thread> thread) = 0;

protected:
    ~VenueNetLoginHost() = default;
};

// One log-in of the phone into a venue's local network, started by the home page's "WIFI" button
// once a phone number is verified (the home page asks for one otherwise; that gate is its own).
//
// The phone broadcasts a discovery packet, a venue box answers with its venue server's address
// and a random code, the phone sends its identity there, and the server's result carries the MAC
// text that we keep as kUserMac (the check-in posts it later). On success the home page's
// navigation stack gets a web page screen with neither title nor address, and the HUD says "验证通过".
//
// One object per run holds the run's state. Two sender threads ("广播" for the discovery, "发送"
// for the identity) build and scramble their packets and hand the sends and HUD texts to the main
// loop; everything else (socket events, settings, screens) happens on the main loop.
//
// One run at a time in the process: start() ends the run before it (its threads exit, its socket
// closes) before binding the port again, so no sender of an old run is left waiting. The home page
// keeps the returned run in a member, so dropping the page also ends its run:
//
//   void FirstViewController::btnClickWifi() {
//       ... the kUserTelPhone gate ...
//       venueLogin_ = VenueNetLogin::start(weak_from_this());
//   }
//
// A run has no time-outs: without an answer it keeps listening and its identity sender keeps
// waiting; without a result it keeps listening, until the next start or the page goes away. A
// port that cannot be bound only writes "Error binding: ..." to the debug log.
//
// A result is taken only from the address the identity went to (from any of its ports): any other
// host on the venue network could otherwise choose the kUserMac that a later payment posts.
class VenueNetLogin : public std::enable_shared_from_this<VenueNetLogin> {
public:
    // Configuration (kit::Config) keys; the defaults are those of resources/config/default.json and
    // hold when a deployment's file leaves a key out.
    static constexpr const char* kBindAddressKey = "venueBindAddress";               // "0.0.0.0"
    static constexpr const char* kBindPortKey = "venueBindPort";                     // 20001
    static constexpr const char* kDiscoveryAddressKey = "venueDiscoveryAddress";     // "255.255.255.255"
    static constexpr const char* kDiscoveryPortKey = "venueDiscoveryPort";           // 20001
    static constexpr const char* kInterfaceKey = "venueInterface";                   // "en0"
    static constexpr const char* kBroadcastPauseKey = "venueBroadcastPauseSeconds";  // 2
    static constexpr const char* kAnswerPollKey = "venueAnswerPollSeconds";          // 2
    static constexpr const char* kIdentityPauseKey = "venueIdentityPauseSeconds";    // 1.2

    // The port text every packet key is derived with, whatever port is bound.
    static constexpr const char* kKeyPortText = "20001";

    // What the user sees.
    static constexpr const char* kConnectHint = "请连接Ovidra网络";
    static constexpr const char* kVerifyingText = "正在进行身份验证";
    static constexpr const char* kConnectingText = "正在连接到网络";
    static constexpr const char* kSuccessText = "验证通过";

    enum class State {
        Failed,        // could not start (port not bound, no key seed); nothing runs
        Started,       // listening; the discovery goes out, the identity sender waits
        Answered,      // a venue answer is taken; the identity is on its way
        IdentitySent,  // waiting for the result
        Done,          // result taken: kUserMac stored, web page pushed, socket closed
        Stopped,       // ended by stop() (a newer run, or the home page going away)
    };

    // Main loop. Ends the current run, if any, and starts a new one for `host` (the home page,
    // whose navigation stack gets the web page on success; when it is a VenueNetLoginHost it also
    // gets the sender threads). Always returns the run, which may have failed at once (state()
    // Failed, only a debug line written).
    static std::shared_ptr<VenueNetLogin> start(std::weak_ptr<kit::ViewController> host);

    ~VenueNetLogin();
    VenueNetLogin(const VenueNetLogin&) = delete;
    VenueNetLogin& operator=(const VenueNetLogin&) = delete;

    // Main loop. Wakes and joins both sender threads and closes the socket; nothing more of this
    // run reaches the user. Idempotent; a finished run stays as it ended.
    void stop();

    State state() const { return state_; }
    // Started, Answered or IdentitySent.
    bool isRunning() const;
    // Whether a sender thread of this run still runs (a finished run's threads have exited).
    bool hasLiveSenders() const;
    // The bound port (0 when none), e.g. when the configuration asks for port 0.
    std::uint16_t localPort() const;

    // The run's state as the home page used to hold it.
    const std::shared_ptr<kit::UdpSocket>& udpSocket() const { return udpSocket_; }
    bool isBroadSuccess() const;
    std::string serverIp() const;
    std::int32_t serverPort() const;
    const std::string& address() const { return address_; }
    std::string lastrandomCode() const;
    // The run's sender threads ("发送", "广播"); none until the run has started them.
    const std::shared_ptr<std::thread>& tdSendData() const { return tdSendData_; }
    const std::shared_ptr<std::thread>& tdBroad() const { return tdBroad_; }

    // The dotted IPv4 text of the configured interface ("en0" by default), or "error".
    static std::string getIPAddress();

private:
    struct Options;  // the configuration as read at the start of a run
    struct Shared;   // what the sender threads and the main loop share, under one lock

    explicit VenueNetLogin(std::weak_ptr<kit::ViewController> host);
    void begin();
    void fail(const std::string& logLine);
    void initSendThread();
    static void testBroad(std::shared_ptr<Shared> shared);
    static void testSend(std::shared_ptr<Shared> shared);

    // Main loop.
    void onReceive(const kit::Data& datagram, const std::string& host, std::uint16_t port);
    void onVenueAnswer(std::span<const std::uint8_t> body);
    void onResult(std::span<const std::uint8_t> body, const std::string& host, std::uint16_t port);
    void sendDiscovery(const kit::Data& datagram);
    void sendIdentity(const kit::Data& datagram, const std::string& host, std::uint16_t port);
    void showHUD(const std::string& text, double seconds);
    void armReceive();
    void finish(State state);

    std::weak_ptr<kit::ViewController> host_;
    std::unique_ptr<Options> options_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<kit::UdpSocket> udpSocket_;
    std::string address_;
    State state_ = State::Failed;              // until begin() has the socket listening
    std::shared_ptr<std::thread> tdSendData_;  // "发送"
    std::shared_ptr<std::thread> tdBroad_;     // "广播"
    // The address the identity went to; a result from anywhere else is dropped.
    std::optional<std::string> identitySentTo_;
};
