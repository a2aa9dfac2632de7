/*
 * Runs a small UDP peer for tests: start binds a discovery socket, a server socket and a third
 * socket plus a wake pipe, then a thread polls them until stopped, out of lifetime or at the
 * datagram limit. Each received datagram is counted and passed on by socket: discoveries opened
 * with a key from the seed and phone address are answered with a venue answer naming the server
 * socket and a random code, which is remembered per phone address. Identity packets on the server
 * socket are checked field by field and byte by byte, and accepted ones get a result. Every report
 * change goes through update under mutex_, which wakes waitUntil, and the fault options bend
 * answers, results and extra datagrams.
 */
#include "sandbox/venue_box/VenueBox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "kit/foundation/Config.h"

namespace sandbox {

namespace {

using Bytes = BoxCodec::Bytes;
using Clock = std::chrono::steady_clock;

// The forged result's MAC, so a test can tell it from the genuine one.
constexpr const char* kForgedMac = "66:66:66:66:66:66";

// Parses the dotted IPv4 text, binds a datagram socket and reads back the bound port, so port 0
// yields the free port the kernel chose in *boundPort. On failure *fd is left as it was, any
// socket made is closed, and error may be null.
bool bindUdp(const std::string& address, int port, int* fd, int* boundPort, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // The range check and the parse share one refusal, e.g. port 70000 or the text "localhost"
    // fail here before any socket exists.
    if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        if (error)
            *error = "venue box: not an IPv4 address and port: " + address + ":" + std::to_string(port);
        return false;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        if (error) *error = std::string("venue box: socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (error)
            *error = "venue box: bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(s);
        return false;
    }
    // Reading the name back is what turns a requested port 0 into the real port.
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    *fd = s;
    *boundPort = ntohs(addr.sin_port);
    return true;
}

// Closes only a valid descriptor and always leaves -1, so the same variable can pass through
// start's failure path, run's end and stop without being closed twice.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string hostPort(const std::string& host, int port) {
    return host + ":" + std::to_string(port);
}

}  // namespace

VenueBox::VenueBox(VenueBoxOptions options) : options_(std::move(options)) {}

// Joins the thread before members it reads go away; a std::thread still joinable at destruction
// would end the process.
VenueBox::~VenueBox() {
    stop();
}

bool VenueBox::start(std::string* error) {
    std::lock_guard lock(startMutex_);
    // stopping_ is set by stop and never cleared, so a box cannot be started again after stop, nor
    // twice.
    if (thread_.joinable() || stopping_) {
        if (error) *error = "venue box: already started";
        return false;
    }
    seed_ = options_.keySeed;
    // The option wins; the configuration key is read only when the option is empty.
    if (seed_.empty()) seed_ = kit::Config::shared().text("venueKeySeed").value_or("");
    if (seed_.empty()) {
        if (error) *error = "venue box: no key seed (configuration key venueKeySeed)";
        return false;
    }
    // Address fallbacks chain: the server socket defaults to the bind address and the third socket
    // to the server address.
    serverAddress_ = options_.serverAddress.empty() ? options_.bindAddress : options_.serverAddress;
    thirdAddress_ = options_.thirdAddress.empty() ? serverAddress_ : options_.thirdAddress;
    if (!bindUdp(options_.bindAddress, options_.port, &discoveryFd_, &port_, error)) return false;
    // The third socket always takes a free port; only its address is configurable.
    bool ready = bindUdp(serverAddress_, options_.serverPort, &serverFd_, &serverPort_, error) &&
                 bindUdp(thirdAddress_, 0, &thirdFd_, &thirdPort_, error);
    // The pipe is made only once every socket is bound; its read end is how stop interrupts poll.
    if (ready && ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        if (error) *error = std::string("venue box: pipe: ") + std::strerror(errno);
        ready = false;
    }
    // closeFd ignores descriptors still at -1, so this cleanup is correct whichever bind failed.
    if (!ready) {
        closeFd(discoveryFd_);
        closeFd(serverFd_);
        closeFd(thirdFd_);
        return false;
    }
    // The thread starts last, once every descriptor is set, because run reads them without
    // locking.
    thread_ = std::thread([this] { run(); });
    return true;
}

// Sets the flag, then writes one byte to the pipe so poll returns at once instead of at its next
// one-second timeout. The pipe is closed only after the join, so run never polls a closed
// descriptor.
void VenueBox::stop() {
    std::lock_guard lock(startMutex_);
    stopping_ = true;
    if (wakeFds_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakeFds_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    closeFd(wakeFds_[0]);
    closeFd(wakeFds_[1]);
}

// Returns a copy taken under the lock, so the caller holds a consistent snapshot.
VenueBoxReport VenueBox::report() const {
    std::lock_guard lock(mutex_);
    return report_;
}

bool VenueBox::waitUntil(const std::function<bool(const VenueBoxReport&)>& condition, double seconds) const {
    std::unique_lock lock(mutex_);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The predicate also ends the wait once the box has stopped, since no later change will
    // notify; the last line then reports whether the condition itself held.
    changed_.wait_until(lock, deadline, [&] { return condition(report_) || report_.stopped; });
    return condition(report_);
}

// Every report change passes through here, applied under the lock; waiters are notified after the
// lock is released.
template <class Change>
void VenueBox::update(Change&& change) {
    {
        std::lock_guard lock(mutex_);
        change(report_);
    }
    changed_.notify_all();
}

void VenueBox::run() {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(options_.lifetimeSeconds));
    std::string reason = "stopped";
    while (!stopping_) {
        // Milliseconds left, capped below at 1000 per poll: with 2500 ms left poll waits 1000, so
        // stopping_ is seen within a second and a huge lifetime still fits poll's int timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            reason = "lifetime over";
            break;
        }
        pollfd fds[4] = {{discoveryFd_, POLLIN, 0},
                         {serverFd_, POLLIN, 0},
                         {thirdFd_, POLLIN, 0},
                         {wakeFds_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 4, static_cast<int>(std::min<long long>(left, 1000)));
        // The revents fields start at 0, so an interrupted poll finds nothing to read and simply
        // loops again.
        if (ready < 0 && errno != EINTR) {
            reason = std::string("poll failed: ") + std::strerror(errno);
            break;
        }
        // Any event on the wake pipe ends the loop with the reason still "stopped".
        if (fds[3].revents) break;
        for (int i = 0; i < 3; ++i) {
            if (fds[i].revents & POLLIN) receive(fds[i].fd);
        }
        if (report().datagramsReceived >= options_.maxDatagrams) {
            reason = "datagram limit reached";
            break;
        }
    }
    // The box thread closes its own sockets; the wake pipe is left for stop to close after the
    // join.
    closeFd(discoveryFd_);
    closeFd(serverFd_);
    closeFd(thirdFd_);
    // stopped is set last, which releases every waitUntil still blocked.
    update([&](VenueBoxReport& r) {
        r.stopped = true;
        r.stopReason = reason;
    });
}

// Drains a socket without blocking into one 64 KiB buffer, the largest a UDP datagram can be. Each
// datagram is counted before handling, then passed on by which descriptor it came from.
void VenueBox::receive(int fd) {
    static constexpr std::size_t kMax = 65536;
    Bytes buffer(kMax);
    for (;;) {
        // Checked before each read, so the count never passes maxDatagrams; datagrams beyond it
        // stay queued.
        if (report().datagramsReceived >= options_.maxDatagrams) return;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        // A negative count, including the would-block error once the queue is empty, ends the
        // drain.
        if (n < 0) return;
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        const Peer peer{host, ntohs(from.sin_port)};
        // A zero-byte datagram becomes an empty Bytes and is still counted and handled.
        const Bytes datagram(buffer.begin(), buffer.begin() + n);
        update([](VenueBoxReport& r) { ++r.datagramsReceived; });
        // The third socket only sends forged results, so anything arriving on it is refused.
        if (fd == discoveryFd_) {
            onDiscoverySocket(datagram, peer);
        } else if (fd == serverFd_) {
            onServerSocket(datagram, peer);
        } else {
            update([&](VenueBoxReport& r) {
                r.refused.push_back("datagram on the third socket from " + hostPort(peer.host, peer.port));
            });
        }
    }
}

// The same address feeds the key and the issued_ map, so a code is accepted only from the address
// whose key opened the discovery.
std::string VenueBox::phoneAddressOf(const Peer& from) const {
    return options_.phoneAddress.empty() ? from.host : options_.phoneAddress;
}

BoxCodec::Key VenueBox::keyFor(const Peer& from) const {
    return BoxCodec::key(seed_, phoneAddressOf(from), options_.keyPortText);
}

// True only when sendto took the whole datagram; callers count a send in the report only then.
bool VenueBox::sendTo(int fd, const Bytes& datagram, const Peer& to) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(to.port));
    ::inet_pton(AF_INET, to.host.c_str(), &addr.sin_addr);
    const ssize_t sent =
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return sent == static_cast<ssize_t>(datagram.size());
}

void VenueBox::onDiscoverySocket(const Bytes& datagram, const Peer& from) {
    const BoxCodec::Key key = keyFor(from);
    std::string why;
    const auto packet = BoxCodec::open(datagram, key, &why);
    auto refuse = [&](const std::string& reason) {
        update([&](VenueBoxReport& r) {
            r.refused.push_back(reason + " (discovery port, from " + hostPort(from.host, from.port) + ")");
        });
    };
    // A refusal records the reason plus source and sends nothing back.
    if (!packet) return refuse(why);
    if (packet->type != 0) return refuse("type " + std::to_string(packet->type) + " is no discovery");
    if (packet->version != 0 || packet->reserve[0] != 0 || packet->reserve[1] != 0)
        return refuse("discovery header not 0 0 0 0");
    if (packet->body != BoxCodec::discoveryBody())
        return refuse("discovery body differs from the product slot");
    update([](VenueBoxReport& r) { ++r.discoveries; });
    // A silent box still counts the discovery, so tests can tell "not heard" from "not answered".
    if (options_.faults.silent) return;

    const int answers = options_.faults.twoAnswers ? 2 : 1;
    for (int i = 0; i < answers; ++i) {
        // With twoAnswers the codes are e.g. "5f3c9a7e21d04b68" and "5f3c9a7e21d04b682"; both are
        // issued, so an identity quoting either passes.
        const std::string code = i == 0 ? options_.randomCode : options_.randomCode + std::to_string(i + 1);
        // Recorded before sending, and whether or not the send succeeds.
        issued_[phoneAddressOf(from)].insert(code);
        sendAnswer(key, from, code);
    }
}

void VenueBox::sendAnswer(const BoxCodec::Key& key, const Peer& to, const std::string& randomCode) {
    const VenueBoxFaults& faults = options_.faults;
    std::string port = std::to_string(serverPort_);
    // For server port 8080, PlusSign writes "+8080" and Above16Bits writes 8080 + 65536 = "73616".
    if (faults.serverPortForm == VenuePortForm::PlusSign) port = "+" + port;
    if (faults.serverPortForm == VenuePortForm::Above16Bits) port = std::to_string(serverPort_ + 65536);
    // Texts go into the answer slots by index; serverIpText and serverPortText replace the whole
    // text, so serverPortText wins over serverPortForm.
    const std::string texts[5] = {options_.unitCode, options_.unitName,
                                  faults.serverIpText.value_or(serverAddress_), faults.serverPortText.value_or(port),
                                  randomCode};
    Bytes body(BoxCodec::kAnswerLength, 0);
    for (std::size_t i = 0; i < BoxCodec::kAnswerSlots.size(); ++i) {
        const auto& slot = BoxCodec::kAnswerSlots[i];
        std::string text = texts[i];
        const bool bad = (faults.badUtf8 == VenueBadUtf8Slot::UnitName && i == 1) ||
                         (faults.badUtf8 == VenueBadUtf8Slot::ServerIp && i == 2) ||
                         (faults.badUtf8 == VenueBadUtf8Slot::ServerPort && i == 3) ||
                         (faults.badUtf8 == VenueBadUtf8Slot::RandomCode && i == 4);
        // Keeps the first two bytes and appends two that are not UTF-8, e.g. port "8080" becomes
        // "80" and those two bytes.
        if (bad) text = text.substr(0, 2) + "\xff\xfe";
        BoxCodec::putText(body, slot.offset, slot.width, text, slot.padded);
    }
    // Applied after the slots are filled: a shorter length cuts the trailing slots, a longer one
    // appends zeros.
    if (faults.answerBodyLength) body.resize(*faults.answerBodyLength, 0);
    const Bytes datagram = BoxCodec::seal(1, body, key);
    // Junk goes out before the genuine reply, or alone when replacesReply is set.
    if (faults.answerJunk.kind != VenueJunk::None)
        sendJunk(faults.answerJunk.kind, discoveryFd_, datagram, 1, body, key, to);
    if (faults.answerJunk.kind != VenueJunk::None && faults.answerJunk.replacesReply) return;
    if (sendTo(discoveryFd_, datagram, to))
        update([&](VenueBoxReport& r) { r.answersSent.push_back(randomCode); });
}

void VenueBox::onServerSocket(const Bytes& datagram, const Peer& from) {
    const BoxCodec::Key key = keyFor(from);
    std::string why;
    const auto packet = BoxCodec::open(datagram, key, &why);
    auto refuse = [&](const std::string& reason) {
        update([&](VenueBoxReport& r) {
            r.refused.push_back(reason + " (server port, from " + hostPort(from.host, from.port) + ")");
        });
    };
    if (!packet) return refuse(why);
    if (packet->type != 2) return refuse("type " + std::to_string(packet->type) + " is no identity");
    // Identities are recorded even when rejected; a result follows only for an accepted one and
    // only without noResult.
    VenueBoxIdentity identity = checkIdentity(*packet, from, phoneAddressOf(from));
    const bool accepted = identity.accepted();
    update([&](VenueBoxReport& r) { r.identities.push_back(std::move(identity)); });
    if (!accepted || options_.faults.noResult) return;
    sendResult(key, from);
}

// A bad header is noted but checking goes on; a wrong body length stops at once since no slot can
// be read. Text slots are all read before stopping, so fields shows which ones failed.
VenueBoxIdentity VenueBox::checkIdentity(const BoxCodec::Opened& packet, const Peer& from,
                                         const std::string& phone) {
    VenueBoxIdentity identity;
    identity.fromHost = from.host;
    identity.fromPort = from.port;
    auto& problems = identity.problems;
    if (packet.version != 0 || packet.reserve[0] != 0 || packet.reserve[1] != 0)
        problems.push_back("envelope header not 0 2 0 0");
    if (packet.body.size() != BoxCodec::kIdentityLength) {
        problems.push_back("identity body of " + std::to_string(packet.body.size()) + " bytes");
        return identity;
    }
    bool allText = true;
    for (const auto& slot : BoxCodec::kIdentitySlots) {
        auto text = BoxCodec::readText(packet.body, slot.offset, slot.width);
        if (!text) {
            problems.push_back(std::string(slot.name) + " is not UTF-8");
            allText = false;
        }
        identity.fields[slot.name] = std::move(text);
    }
    if (!allText) return identity;
    // field dereferences each optional, so these checks run only after every slot read as text.
    auto field = [&](const char* name) { return *identity.fields[name]; };
    auto expect = [&](const char* name, const std::string& value) {
        if (field(name) != value)
            problems.push_back(std::string(name) + " is \"" + field(name) + "\", expected \"" + value + "\"");
    };
    expect("roomNum", "23");
    expect("sex", "1");
    expect("certificateType", "13");
    expect("country", "China");
    expect("address", "CHinaGuangDong");
    expect("mac", "");
    expect("ip", phone);
    expect("remark", "remee");
    if (field("mobileNo").empty()) problems.push_back("mobileNo is empty");
    // certificateNo must repeat mobileNo; an empty mobileNo is reported above and an empty
    // certificateNo then matches it.
    expect("certificateNo", field("mobileNo"));
    if (const auto& expected = options_.expectedIdentity) {
        expect("OvidraID", expected->idCard);
        expect("userName", expected->name);
        expect("mobileNo", expected->phone);
    }
    // Codes are looked up by the phone address the key came from; one issued to another address
    // counts as never issued.
    const auto codes = issued_.find(phone);
    if (codes == issued_.end() || !codes->second.count(field("randomCode")))
        problems.push_back("randomCode \"" + field("randomCode") + "\" was never issued to " + phone);

    // The bytes must be exactly what the slots make of these texts: NULs, zeros and filler included.
    Bytes rebuilt(BoxCodec::kIdentityLength, 0);
    for (const auto& slot : BoxCodec::kIdentitySlots)
        BoxCodec::putText(rebuilt, slot.offset, slot.width, field(slot.name), slot.padded);
    // Lengths are equal since the body length was checked, so the first mismatch gives one offset,
    // e.g. a stray nonzero byte after a text's terminator is reported at its index.
    const auto diff = std::mismatch(rebuilt.begin(), rebuilt.end(), packet.body.begin());
    if (diff.first != rebuilt.end())
        problems.push_back("byte " + std::to_string(diff.first - rebuilt.begin()) +
                           " differs from the slot layout");
    return identity;
}

void VenueBox::sendResult(const BoxCodec::Key& key, const Peer& to) {
    const VenueBoxFaults& faults = options_.faults;
    Bytes body(BoxCodec::kResultLength, 0);
    body[0] = options_.resultCode;
    // The MAC text fills body bytes 1 to 17; behind the 4-byte header body byte 17 is envelope
    // byte 21, hence key[5], so after sealing's XOR the byte comes out 0x3D.
    BoxCodec::putText(
        body, 1, 17, faults.badUtf8 == VenueBadUtf8Slot::Mac ? "AA:BB:CC:\xff\xfe" : options_.macText, false);
    // Envelope byte 21 is the last; it is XOR-ed with key[21 % 16].
    if (faults.resultLastByte3D) body[17] = static_cast<std::uint8_t>(0x3D ^ key[5]);
    if (faults.resultBodyLength) body.resize(*faults.resultBodyLength, 0);
    const Bytes datagram = BoxCodec::seal(3, body, key);
    if (faults.resultJunk.kind != VenueJunk::None)
        sendJunk(faults.resultJunk.kind, serverFd_, datagram, 3, body, key, to);
    if (faults.resultJunk.kind != VenueJunk::None && faults.resultJunk.replacesReply) return;
    // resultsSent counts only full sends of the genuine result.
    if (sendTo(serverFd_, datagram, to)) update([](VenueBoxReport& r) { ++r.resultsSent; });
}

// Builds one extra datagram by kind and sends it on the reply's socket, counting junkSent;
// ThirdAddress instead sends a result with the forged MAC from the third socket and counts it
// separately.
void VenueBox::sendJunk(VenueJunk kind, int fd, const Bytes& reply, std::uint8_t type, const Bytes& body,
                        const BoxCodec::Key& key, const Peer& to) {
    Bytes junk;
    switch (kind) {
        case VenueJunk::None:
            return;
        case VenueJunk::NonBase64: {
            const std::string text = "this is not a venue packet!";
            junk.assign(text.begin(), text.end());
            break;
        }
        case VenueJunk::LineBreak:
            junk = reply;
            // Inserted at half the length, e.g. a 40-byte reply gets the line break at index 20.
            junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(junk.size() / 2), '\n');
            break;
        case VenueJunk::Empty:
            break;
        case VenueJunk::UnknownType:
            junk = BoxCodec::seal(5, body, key);
            break;
        case VenueJunk::HeaderOnly:
            // Just the 4-byte header, version 0 and the reply's type, with no body.
            junk = BoxCodec::sealEnvelope({0, type, 0, 0}, key);
            break;
        case VenueJunk::ThirdAddress: {
            Bytes forged(BoxCodec::kResultLength, 0);
            BoxCodec::putText(forged, 1, 17, kForgedMac, false);
            if (sendTo(thirdFd_, BoxCodec::seal(3, forged, key), to))
                update([](VenueBoxReport& r) { ++r.forgedResultsSent; });
            return;
        }
    }
    if (sendTo(fd, junk, to)) update([](VenueBoxReport& r) { ++r.junkSent; });
}

}  // namespace sandbox
