#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/venue_box/BoxCodec.h"

namespace sandbox {

// A datagram the box sends just before a reply, or instead of it.
enum class VenueJunk {
    None,
    NonBase64,     // text that is not Base64
    LineBreak,     // the reply's datagram with a line break in the middle
    Empty,         // a datagram of no bytes
    UnknownType,   // the reply's body under type 5
    HeaderOnly,    // an envelope of 4 bytes, no body
    ThirdAddress,  // results only: a result with MAC "66:66:66:66:66:66" from the box's third socket
};

struct VenueJunkKnob {
    VenueJunk kind = VenueJunk::None;
    bool replacesReply = false;  // the genuine reply is not sent at all
};

// Slots that can be sent with bytes that are not UTF-8.
enum class VenueBadUtf8Slot { None, UnitName, ServerIp, ServerPort, RandomCode, Mac };

// How the answer writes the real server port: "8080", "+8080", or 8080 + 65536 ("73616"), which
// names the same port by its low 16 bits.
enum class VenuePortForm { Plain, PlusSign, Above16Bits };

// What the box gets wrong on purpose. The default is a well-behaved box.
struct VenueBoxFaults {
    bool silent = false;      // answers no discovery
    bool noResult = false;    // takes identities but never answers them
    bool twoAnswers = false;  // two venue answers per discovery, the second with random code + "2"
    std::optional<std::size_t> answerBodyLength;  // venue answer body cut or zero-extended to this
    std::optional<std::size_t> resultBodyLength;  // likewise for the result body
    VenueJunkKnob answerJunk;
    VenueJunkKnob resultJunk;
    VenueBadUtf8Slot badUtf8 = VenueBadUtf8Slot::None;
    std::optional<std::string> serverPortText;  // e.g. "70000" or "abc" in place of the real port
    VenuePortForm serverPortForm = VenuePortForm::Plain;
    std::optional<std::string> serverIpText;    // in place of the server socket's address
    bool resultLastByte3D = false;  // last MAC character chosen so the last scrambled byte is 0x3D
};

// The identity the box expects from the phone. Empty texts mean an empty slot.
struct VenueExpectedIdentity {
    std::string idCard;
    std::string name;
    std::string phone;
};

struct VenueBoxOptions {
    std::string bindAddress = "127.0.0.1";  // discovery socket
    int port = 0;                           // 0: any free port
    std::string serverAddress;              // server socket; empty: bindAddress
    int serverPort = 0;
    std::string thirdAddress;  // source of ThirdAddress junk; empty: serverAddress
    // The key seed; empty: the configuration's "venueKeySeed".
    std::string keySeed;
    std::string keyPortText = "20001";
    // The phone address the key is derived from; empty: each datagram's sender address.
    std::string phoneAddress;

    std::string unitCode = "4401060001";
    std::string unitName = "星河网咖";
    std::string randomCode = "5f3c9a7e21d04b68";
    std::string macText = "AA:BB:CC:DD:EE:FF";
    std::uint8_t resultCode = 0;
    std::optional<VenueExpectedIdentity> expectedIdentity;  // unset: ID, name and phone not compared

    VenueBoxFaults faults;
    int maxDatagrams = 64;          // the box stops after receiving this many
    double lifetimeSeconds = 30.0;  // and after this long (wall time) in any case
};

struct VenueBoxIdentity {
    std::string fromHost;
    int fromPort = 0;
    std::map<std::string, std::optional<std::string>> fields;  // by slot name; nothing: not UTF-8
    std::vector<std::string> problems;                         // empty: every field as expected
    bool accepted() const { return problems.empty(); }
};

struct VenueBoxReport {
    int datagramsReceived = 0;
    int discoveries = 0;                       // well-formed discovery packets
    std::vector<std::string> answersSent;      // random code of each venue answer sent
    std::vector<VenueBoxIdentity> identities;  // every identity packet that could be opened
    int resultsSent = 0;                       // genuine results
    int forgedResultsSent = 0;                 // results from the third socket
    int junkSent = 0;
    std::vector<std::string> refused;  // datagrams the box would not take, and why
    bool stopped = false;
    std::string stopReason;
};

// A stand-in venue box on loopback: a discovery socket that answers discoveries with a venue
// answer naming the server socket, a server socket that checks identity packets field by field
// and answers with a result carrying a MAC text, and a third socket for forged results. It runs on
// its own thread, with plain POSIX sockets, and stops by itself after maxDatagrams or
// lifetimeSeconds.
//
//   sandbox::VenueBoxOptions options;
//   options.bindAddress = "127.0.0.2";
//   options.faults.twoAnswers = true;
//   sandbox::VenueBox box(options);
//   box.start();
//   ... the phone sends its discovery to 127.0.0.2:box.port() ...
//   box.waitUntil([](const auto& r) { return r.resultsSent == 1; }, 5.0);
class VenueBox {
public:
    explicit VenueBox(VenueBoxOptions options);
    ~VenueBox();
    VenueBox(const VenueBox&) = delete;
    VenueBox& operator=(const VenueBox&) = delete;

    // Binds the three sockets and starts the thread. False, with the reason in *error, when a
    // socket cannot be bound or there is no key seed.
    bool start(std::string* error = nullptr);
    // Ends the thread and closes the sockets. Idempotent.
    void stop();

    const std::string& address() const { return options_.bindAddress; }
    int port() const { return port_; }
    const std::string& serverAddress() const { return serverAddress_; }
    int serverPort() const { return serverPort_; }
    const std::string& thirdAddress() const { return thirdAddress_; }
    int thirdPort() const { return thirdPort_; }

    VenueBoxReport report() const;
    // Blocks until `condition` holds for the report, or the seconds pass, or the box stops
    // (then the condition is checked once more). Returns whether it held.
    bool waitUntil(const std::function<bool(const VenueBoxReport&)>& condition, double seconds) const;

private:
    struct Peer {
        std::string host;
        int port = 0;
    };

    void run();
    void receive(int fd);
    void onDiscoverySocket(const BoxCodec::Bytes& datagram, const Peer& from);
    void onServerSocket(const BoxCodec::Bytes& datagram, const Peer& from);
    void sendAnswer(const BoxCodec::Key& key, const Peer& to, const std::string& randomCode);
    void sendResult(const BoxCodec::Key& key, const Peer& to);
    void sendJunk(VenueJunk kind, int fd, const BoxCodec::Bytes& reply, std::uint8_t type,
                  const BoxCodec::Bytes& body, const BoxCodec::Key& key, const Peer& to);
    VenueBoxIdentity checkIdentity(const BoxCodec::Opened& packet, const Peer& from,
                                   const std::string& phone);
    BoxCodec::Key keyFor(const Peer& from) const;
    std::string phoneAddressOf(const Peer& from) const;
    bool sendTo(int fd, const BoxCodec::Bytes& datagram, const Peer& to);
    template <class Change>
    void update(Change&& change);

    VenueBoxOptions options_;
    std::string seed_;
    std::string serverAddress_, thirdAddress_;
    int port_ = 0, serverPort_ = 0, thirdPort_ = 0;
    int discoveryFd_ = -1, serverFd_ = -1, thirdFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex startMutex_;

    // Random codes issued, by phone address (box thread only).
    std::map<std::string, std::set<std::string>> issued_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    VenueBoxReport report_;
};

}  // namespace sandbox
