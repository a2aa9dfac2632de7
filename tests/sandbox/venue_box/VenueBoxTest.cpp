/*
 * Drives a VenueBox over loopback with a Phone, a plain UDP socket that encodes and decodes with
 * the app's VenueDatagram code and a key derived from its own address. The fixture starts the box
 * with an expected identity. It sends discovery to the box's port and identity to its server port,
 * then uses settle to know the box has finished before draining every reply already queued. Tests
 * read the box's report and use VenueBoxFaults to make it send wrong lengths, junk, bad UTF-8 or
 * forged results, checking how each one decodes at the phone.
 */
#include "sandbox/venue_box/VenueBox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/Base64.h"
#include "venue/PacketFields.h"
#include "venue/PacketKey.h"
#include "venue/VenueDatagram.h"

// The box driven by a plain UDP socket that plays the phone with the app's own packet code.
namespace {

using sandbox::VenueBox;
using sandbox::VenueBoxOptions;
using sandbox::VenueBoxReport;
using Kind = DatagramError::Kind;

constexpr const char* kSeed = "kiosda-frum-plateau-vintage";
constexpr const char* kPhone = "13800138000";
constexpr const char* kIdCard = "440304199001051235";
// Every wait uses this limit, so a box that never answers fails the test instead of hanging it.
constexpr double kWait = 10.0;  // seconds; only reached when something is wrong

// One datagram as the phone got it, together with the sender's port, so a test can tell which of
// the box's sockets answered.
struct Received {
    kit::Data bytes;
    std::string host;
    int port = 0;
};

class Phone {
public:
    explicit Phone(const std::string& address) : address_(address) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Phone() { ::close(fd_); }

    void send(const kit::Data& datagram, const std::string& host, int port) const {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
        // A short or failed send fails the test.
        ASSERT_EQ(::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                           sizeof addr),
                  static_cast<ssize_t>(datagram.size()));
    }

    // The next datagram; nothing after `seconds` (0: only what is already queued).
    std::optional<Received> receive(double seconds = kWait) const {
        pollfd p{fd_, POLLIN, 0};
        // The timeout is seconds × 1000 ms, so receive(0) returns at once with only what is
        // already queued. Any poll result other than one ready socket gives nullopt.
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return std::nullopt;
        // 65536 bytes holds any UDP datagram; the buffer is then cut to the received length.
        kit::Data buffer(65536);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        buffer.resize(static_cast<std::size_t>(n));
        return Received{buffer, host, ntohs(from.sin_port)};
    }

    const std::string& address() const { return address_; }
    int port() const { return port_; }
    // The key comes from the seed, the phone's address and the fixed text "20001", not from the
    // port the phone is bound to.
    PacketKey key() const { return derivePacketKey(kSeed, address_, "20001"); }

private:
    std::string address_;
    int fd_ = -1;
    int port_ = 0;
};

// Builds a body matching the identity startBox expects by default: id card, name and phone, with
// the phone number also used as the certificate number. Only ip and randomCode vary.
PacketData02 identity(const std::string& ip, const std::string& randomCode) {
    PacketData02 body;
    body.setOvidraID(kIdCard);
    body.setUserName("张三");
    body.setRoomNum("23");
    body.setSex("1");
    body.setCertificateType("13");
    body.setCertificateNo(kPhone);
    body.setCountry("China");
    body.setAddress("CHinaGuangDong");
    body.setMobileNo(kPhone);
    body.setMac(std::string());
    body.setIp(ip);
    body.setRemark("remee");
    body.setRandomCode(randomCode);
    return body;
}

// Applies an optional change to the default options; withFaults below changes only the fault set.
VenueBoxOptions options(const std::function<void(VenueBoxOptions&)>& change = nullptr) {
    VenueBoxOptions o;
    if (change) change(o);
    return o;
}

using FaultsChange = std::function<void(sandbox::VenueBoxFaults&)>;

VenueBoxOptions withFaults(const FaultsChange& change) {
    VenueBoxOptions o;
    change(o.faults);
    return o;
}

class VenueBoxTest : public ::testing::Test {
protected:
    void startBox(VenueBoxOptions options = {}) {
        // Unless the test names one, the box expects kIdCard, "张三" and kPhone, the values
        // identity() sends.
        if (!options.expectedIdentity)
            options.expectedIdentity = sandbox::VenueExpectedIdentity{kIdCard, "张三", kPhone};
        // Assigning a new box releases the previous one, so looping tests start a fresh box each
        // time.
        box = std::make_unique<VenueBox>(std::move(options));
        std::string error;
        ASSERT_TRUE(box->start(&error)) << error;
    }

    // Waits until the box has handled everything sent to `port` so far: it handles a socket's
    // datagrams in order, so once a marker sent after them is refused, they are done.
    void settle(const Phone& phone, int port) {
        const std::size_t before = box->report().refused.size();
        // "mark" is no valid datagram, so the box refuses it. Waiting for the refused count to
        // grow past its earlier value signals that the box is done.
        phone.send(kit::Data{'m', 'a', 'r', 'k'}, box->address(), port);
        ASSERT_TRUE(
            box->waitUntil([&](const VenueBoxReport& r) { return r.refused.size() > before; }, kWait));
    }

    // Every datagram already waiting at the phone, decoded.
    static std::vector<std::pair<Received, kit::Result<VenuePacket, DatagramError>>> drain(
        const Phone& phone) {
        std::vector<std::pair<Received, kit::Result<VenuePacket, DatagramError>>> out;
        // Reading stops at the first empty poll. Replies are kept even when decoding fails, so
        // tests can check the error kind.
        while (auto datagram = phone.receive(0))
            out.emplace_back(*datagram, VenueDatagram::decode(datagram->bytes, phone.key()));
        return out;
    }

    // Discovery, then everything the box sent back.
    auto discover(const Phone& phone) {
        // Discovery goes to box->port() and identity to box->serverPort(); each is settled on the
        // socket it was sent to.
        phone.send(VenueDatagram::encode(PacketData00(), phone.key()), box->address(), box->port());
        settle(phone, box->port());
        return drain(phone);
    }

    // Identity with the given random code, then everything the box sent back.
    auto identify(const Phone& phone, const PacketData02& body) {
        phone.send(VenueDatagram::encode(body, phone.key()), box->serverAddress(), box->serverPort());
        settle(phone, box->serverPort());
        return drain(phone);
    }

    std::unique_ptr<VenueBox> box;
};

// Gives the body only when decoding succeeded and the packet holds a Body; otherwise nullopt.
template <class Body>
std::optional<Body> bodyOf(const kit::Result<VenuePacket, DatagramError>& decoded) {
    if (decoded) {
        if (const auto* body = std::get_if<Body>(&decoded->body)) return *body;
    }
    return std::nullopt;
}

std::optional<Kind> errorOf(const kit::Result<VenuePacket, DatagramError>& decoded) {
    // The reverse of bodyOf: the error kind on failure, and nullopt for a packet that decodes.
    if (!decoded) return decoded.error().kind;
    return std::nullopt;
}

TEST_F(VenueBoxTest, AnswersDiscoveryAndIdentityWithAResult) {
    startBox(options([](VenueBoxOptions& o) {
        o.unitName = "星河网咖";
        o.randomCode = "0123456789abcdef0123456789abcdef";
    }));
    Phone phone("127.0.0.1");

    // One answer from the discovery port, carrying the unit code, the configured name, the server
    // address and port for identity, and the configured random code.
    const auto answers = discover(phone);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first.port, box->port());
    const auto answer = bodyOf<PacketData01>(answers[0].second);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->unitCode(), std::optional<std::string>("4401060001"));
    EXPECT_EQ(answer->unitName(), std::optional<std::string>("星河网咖"));
    EXPECT_EQ(answer->serverIp(), std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(answer->serverPort(), std::optional<std::string>(std::to_string(box->serverPort())));
    EXPECT_EQ(answer->randomCode(), std::optional<std::string>("0123456789abcdef0123456789abcdef"));

    // The identity echoes the random code from the answer; an accepted identity gets result code 0
    // and the box's MAC.
    const auto results = identify(phone, identity("127.0.0.1", *answer->randomCode()));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first.port, box->serverPort());
    const auto result = bodyOf<PacketData03>(results[0].second);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mac(), std::optional<std::string>("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(result->resultCode(), 0);

    const VenueBoxReport report = box->report();
    EXPECT_EQ(report.discoveries, 1);
    EXPECT_EQ(report.resultsSent, 1);
    ASSERT_EQ(report.identities.size(), 1u);
    // If the identity is not accepted, its first problem is printed.
    EXPECT_TRUE(report.identities[0].accepted()) << report.identities[0].problems.front();
    EXPECT_EQ(report.identities[0].fields.at("userName"), std::optional<std::string>("张三"));
    EXPECT_EQ(report.identities[0].fromPort, phone.port());
}

TEST_F(VenueBoxTest, ChecksEveryFieldOfTheIdentity) {
    // A higher datagram limit keeps the box running through the many identities and markers sent
    // below.
    startBox(options([](VenueBoxOptions& o) { o.maxDatagrams = 200; }));
    Phone phone("127.0.0.1");
    const auto answer = bodyOf<PacketData01>(discover(phone).at(0).second);
    ASSERT_TRUE(answer);
    const std::string code = *answer->randomCode();

    struct Case {
        const char* field;
        std::function<void(PacketData02&)> change;
    };
    // Each case changes one field of the expected identity by a small amount, often only letter
    // case or one digit. The box sends no result, records the identity, and its first problem must
    // name that field.
    const Case cases[] = {
        {"OvidraID", [](PacketData02& b) { b.setOvidraID("440304199001051236"); }},
        {"userName", [](PacketData02& b) { b.setUserName("李四"); }},
        {"roomNum", [](PacketData02& b) { b.setRoomNum("24"); }},
        {"sex", [](PacketData02& b) { b.setSex("2"); }},
        {"certificateType", [](PacketData02& b) { b.setCertificateType("1"); }},
        {"certificateNo", [](PacketData02& b) { b.setCertificateNo("13900139000"); }},
        {"country", [](PacketData02& b) { b.setCountry("china"); }},
        {"address", [](PacketData02& b) { b.setAddress("CHinaGuangdong"); }},
        {"mobileNo",
         [](PacketData02& b) {
             // identity() sets both fields to kPhone, so both change here; the first problem must
             // still name mobileNo.
             b.setMobileNo("13900139000");
             b.setCertificateNo("13900139000");
         }},
        {"mac", [](PacketData02& b) { b.setMac("AA:BB:CC:DD:EE:FF"); }},
        {"ip", [](PacketData02& b) { b.setIp("127.0.0.2"); }},
        {"remark", [](PacketData02& b) { b.setRemark("remark"); }},
        {"randomCode", [](PacketData02& b) { b.setRandomCode("never-issued"); }},
    };
    int seen = 0;
    for (const Case& c : cases) {
        PacketData02 body = identity("127.0.0.1", code);
        c.change(body);
        EXPECT_TRUE(identify(phone, body).empty()) << c.field;
        const auto report = box->report();
        // Refused identities are still recorded, so the count grows by one per case.
        ASSERT_EQ(report.identities.size(), static_cast<std::size_t>(++seen));
        const auto& problems = report.identities.back().problems;
        ASSERT_FALSE(problems.empty()) << c.field;
        EXPECT_NE(problems.front().find(c.field), std::string::npos) << problems.front();
    }

    // Byte-exact layout: filler after a NUL, zeros after a plain slot's text, the envelope header.
    struct Raw {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
    };
    // The serialized body is edited directly and sent with encode(2, ...), so only a layout byte
    // differs while every field value stays valid. Exactly one problem naming the offset must
    // result.
    for (const Raw raw : {Raw{"filler", 80, 'x'}, Raw{"plain slot tail", 40, 'y'}}) {
        kit::Data bytes = identity("127.0.0.1", code).serialize();
        bytes[raw.offset] = raw.value;
        phone.send(VenueDatagram::encode(2, bytes, phone.key()), box->serverAddress(), box->serverPort());
        settle(phone, box->serverPort());
        EXPECT_TRUE(drain(phone).empty()) << raw.name;
        const auto problems = box->report().identities.back().problems;
        ASSERT_EQ(problems.size(), 1u) << raw.name;
        EXPECT_EQ(problems[0], "byte " + std::to_string(raw.offset) + " differs from the slot layout");
    }
    kit::Data badName = identity("127.0.0.1", code).serialize();
    // Byte 64 lies in the userName slot; 0xff there makes the name invalid UTF-8.
    badName[64] = 0xff;
    phone.send(VenueDatagram::encode(2, badName, phone.key()), box->serverAddress(), box->serverPort());
    settle(phone, box->serverPort());
    EXPECT_EQ(box->report().identities.back().problems.at(0), "userName is not UTF-8");

    // No refused identity got a result, and the unchanged identity afterwards does: the code stays
    // usable after refusals.
    EXPECT_EQ(box->report().resultsSent, 0);
    EXPECT_EQ(identify(phone, identity("127.0.0.1", code)).size(), 1u);
    EXPECT_EQ(box->report().resultsSent, 1);
}

struct Expect {
    // check runs only when no error is expected.
    std::optional<Kind> error;  // nothing: a packet that decodes
    std::function<void(const VenuePacket&)> check = nullptr;
};

void expectSequence(const std::vector<std::pair<Received, kit::Result<VenuePacket, DatagramError>>>& got,
                    const std::vector<Expect>& want, const char* name) {
    // A count mismatch stops the comparison before any indexing.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(errorOf(got[i].second), want[i].error) << name << " #" << i;
        if (want[i].check && !want[i].error) want[i].check(*got[i].second);
    }
}

TEST_F(VenueBoxTest, VenueAnswerFaults) {
    using sandbox::VenueBadUtf8Slot;
    using sandbox::VenueJunk;
    // answerWith builds an Expect for an answer that decodes and whose slot, picked through the
    // getter pointer, reads want.
    auto answerWith = [](const std::optional<std::string>& (PacketData01::*getter)() const,
                         std::optional<std::string> want) {
        return Expect{std::nullopt, [getter, want](const VenuePacket& p) {
                          EXPECT_EQ((std::get<PacketData01>(p.body).*getter)(), want);
                      }};
    };
    const Expect answer{std::nullopt, [](const VenuePacket& p) { EXPECT_EQ(p.type, 1); }};
    struct Case {
        const char* name;
        FaultsChange faults;
        std::vector<Expect> expected;
    };
    // Each case is a fault and the exact sequence the phone must get. A junk datagram comes before
    // the real answer unless replacesReply is set. Bad UTF-8 slots still decode but read as
    // nullopt. Port and server text that are out of range come through as sent. With two answers,
    // the second code is the first with "2" appended.
    const Case cases[] = {
        {"silent", [](auto& f) { f.silent = true; }, {}},
        {"two answers",
         [](auto& f) { f.twoAnswers = true; },
         {answerWith(&PacketData01::randomCode, "5f3c9a7e21d04b68"),
          answerWith(&PacketData01::randomCode, "5f3c9a7e21d04b682")}},
        {"short body", [](auto& f) { f.answerBodyLength = 130; }, {{Kind::WrongBodyLength}}},
        {"long body", [](auto& f) { f.answerBodyLength = 150; }, {{Kind::WrongBodyLength}}},
        {"not Base64 first",
         [](auto& f) { f.answerJunk.kind = VenueJunk::NonBase64; },
         {{Kind::Unreadable}, answer}},
        {"line break first",
         [](auto& f) { f.answerJunk.kind = VenueJunk::LineBreak; },
         {{Kind::Unreadable}, answer}},
        {"empty first", [](auto& f) { f.answerJunk.kind = VenueJunk::Empty; }, {{Kind::Unreadable}, answer}},
        {"unknown type first",
         [](auto& f) { f.answerJunk.kind = VenueJunk::UnknownType; },
         {{Kind::UnknownType}, answer}},
        {"header only first",
         [](auto& f) { f.answerJunk.kind = VenueJunk::HeaderOnly; },
         {{Kind::TooShort}, answer}},
        {"only junk",
         [](auto& f) {
             f.answerJunk.kind = VenueJunk::NonBase64;
             f.answerJunk.replacesReply = true;
         },
         {{Kind::Unreadable}}},
        {"bad UTF-8 name",
         [](auto& f) { f.badUtf8 = VenueBadUtf8Slot::UnitName; },
         {answerWith(&PacketData01::unitName, std::nullopt)}},
        {"bad UTF-8 server",
         [](auto& f) { f.badUtf8 = VenueBadUtf8Slot::ServerIp; },
         {answerWith(&PacketData01::serverIp, std::nullopt)}},
        {"bad UTF-8 port",
         [](auto& f) { f.badUtf8 = VenueBadUtf8Slot::ServerPort; },
         {answerWith(&PacketData01::serverPort, std::nullopt)}},
        {"bad UTF-8 code",
         [](auto& f) { f.badUtf8 = VenueBadUtf8Slot::RandomCode; },
         {answerWith(&PacketData01::randomCode, std::nullopt)}},
        {"port 70000",
         [](auto& f) { f.serverPortText = "70000"; },
         {answerWith(&PacketData01::serverPort, "70000")}},
        {"port abc",
         [](auto& f) { f.serverPortText = "abc"; },
         {answerWith(&PacketData01::serverPort, "abc")}},
        {"server text",
         [](auto& f) { f.serverIpText = "300.1.2.3"; },
         {answerWith(&PacketData01::serverIp, "300.1.2.3")}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh box and phone; the single discovery is counted once whether it
        // was answered twice, once or not at all.
        startBox(withFaults(c.faults));
        Phone phone("127.0.0.1");
        expectSequence(discover(phone), c.expected, c.name);
        EXPECT_EQ(box->report().discoveries, 1) << c.name;
        // The box is stopped before the next case starts a new one.
        box->stop();
    }
}

TEST_F(VenueBoxTest, ResultFaults) {
    using sandbox::VenueBadUtf8Slot;
    using sandbox::VenueJunk;
    const Expect result{std::nullopt, [](const VenuePacket& p) {
                            EXPECT_EQ(std::get<PacketData03>(p.body).mac(),
                                      std::optional<std::string>("AA:BB:CC:DD:EE:FF"));
                        }};
    struct Case {
        const char* name;
        FaultsChange faults;
        std::vector<Expect> expected;
    };
    // The same scheme for the identity's result: a missing result, body lengths the phone rejects,
    // a bad-UTF-8 MAC that reads as nullopt, and junk before or instead of the real result.
    const Case cases[] = {
        {"no result", [](auto& f) { f.noResult = true; }, {}},
        {"short body", [](auto& f) { f.resultBodyLength = 17; }, {{Kind::WrongBodyLength}}},
        {"long body", [](auto& f) { f.resultBodyLength = 19; }, {{Kind::WrongBodyLength}}},
        {"bad UTF-8 MAC",
         [](auto& f) { f.badUtf8 = VenueBadUtf8Slot::Mac; },
         {{std::nullopt, [](const VenuePacket& p) { EXPECT_FALSE(std::get<PacketData03>(p.body).mac()); }}}},
        {"not Base64 first",
         [](auto& f) { f.resultJunk.kind = VenueJunk::NonBase64; },
         {{Kind::Unreadable}, result}},
        {"line break first",
         [](auto& f) { f.resultJunk.kind = VenueJunk::LineBreak; },
         {{Kind::Unreadable}, result}},
        {"empty first", [](auto& f) { f.resultJunk.kind = VenueJunk::Empty; }, {{Kind::Unreadable}, result}},
        {"unknown type first",
         [](auto& f) { f.resultJunk.kind = VenueJunk::UnknownType; },
         {{Kind::UnknownType}, result}},
        {"header only instead",
         [](auto& f) {
             f.resultJunk.kind = VenueJunk::HeaderOnly;
             f.resultJunk.replacesReply = true;
         },
         {{Kind::TooShort}}},
    };
    for (const Case& c : cases) {
        startBox(withFaults(c.faults));
        Phone phone("127.0.0.1");
        const auto answer = bodyOf<PacketData01>(discover(phone).at(0).second);
        ASSERT_TRUE(answer) << c.name;
        expectSequence(identify(phone, identity("127.0.0.1", *answer->randomCode())), c.expected, c.name);
        // The faults change only what is sent back; the identity itself is still accepted.
        EXPECT_TRUE(box->report().identities.at(0).accepted()) << c.name;
        box->stop();
    }
}

TEST_F(VenueBoxTest, ForgedResultComesFromTheThirdSocket) {
    startBox(withFaults([](auto& f) { f.resultJunk.kind = sandbox::VenueJunk::ThirdAddress; }));
    Phone phone("127.0.0.1");
    const auto answer = bodyOf<PacketData01>(discover(phone).at(0).second);
    ASSERT_TRUE(answer);
    const auto results = identify(phone, identity("127.0.0.1", *answer->randomCode()));
    // The forged result from the third socket arrives first with MAC 66:66:66:66:66:66, then the
    // real one from the server port.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first.port, box->thirdPort());
    EXPECT_EQ(bodyOf<PacketData03>(results[0].second)->mac(),
              std::optional<std::string>("66:66:66:66:66:66"));
    EXPECT_EQ(results[1].first.port, box->serverPort());
    EXPECT_EQ(bodyOf<PacketData03>(results[1].second)->mac(),
              std::optional<std::string>("AA:BB:CC:DD:EE:FF"));
    EXPECT_NE(box->thirdPort(), box->serverPort());
    EXPECT_EQ(box->report().forgedResultsSent, 1);
}

TEST_F(VenueBoxTest, ResultWhoseLastScrambledByteIs3D) {
    // For the phone address 127.0.0.44 the MAC's last character becomes "5".
    startBox(withFaults([](auto& f) { f.resultLastByte3D = true; }));
    // The key depends on the phone's address, so this address gives a key under which the result's
    // scrambled byte 21 is 0x3D.
    Phone phone("127.0.0.44");
    const auto answer = bodyOf<PacketData01>(discover(phone).at(0).second);
    ASSERT_TRUE(answer);
    const auto results = identify(phone, identity("127.0.0.44", *answer->randomCode()));
    ASSERT_EQ(results.size(), 1u);
    const kit::Data& bytes = results[0].first.bytes;
    const auto raw = kit::Base64::decode(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(raw);
    // 0x3D is the ASCII code of the Base64 pad character '='; the phone must still decode the
    // result correctly.
    EXPECT_EQ(raw->at(21), 0x3D);
    const auto result = bodyOf<PacketData03>(results[0].second);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mac(), std::optional<std::string>("AA:BB:CC:DD:EE:F5"));
}

TEST_F(VenueBoxTest, SecondAnswerCodeIsAcceptedToo) {
    startBox(withFaults([](auto& f) { f.twoAnswers = true; }));
    Phone phone("127.0.0.1");
    EXPECT_EQ(discover(phone).size(), 2u);
    // The second answer's code, the first with "2" appended, is accepted as well.
    EXPECT_EQ(identify(phone, identity("127.0.0.1", "5f3c9a7e21d04b682")).size(), 1u);
    EXPECT_TRUE(box->report().identities.at(0).accepted());
}

TEST_F(VenueBoxTest, StopsByItself) {
    // With a limit of one datagram, the box stops after the discovery but still answers it.
    startBox(options([](VenueBoxOptions& o) { o.maxDatagrams = 1; }));
    Phone phone("127.0.0.1");
    phone.send(VenueDatagram::encode(PacketData00(), phone.key()), box->address(), box->port());
    ASSERT_TRUE(box->waitUntil([](const VenueBoxReport& r) { return r.stopped; }, kWait));
    EXPECT_EQ(box->report().stopReason, "datagram limit reached");
    EXPECT_TRUE(phone.receive().has_value());  // the one datagram was still answered

    // A 0.05 s lifetime stops the box with no traffic at all.
    startBox(options([](VenueBoxOptions& o) { o.lifetimeSeconds = 0.05; }));
    ASSERT_TRUE(box->waitUntil([](const VenueBoxReport& r) { return r.stopped; }, kWait));
    EXPECT_EQ(box->report().stopReason, "lifetime over");
    box->stop();
    box->stop();  // idempotent
}

TEST_F(VenueBoxTest, StartFailures) {
    std::string error;
    // bindAddress must be a numeric IPv4 address; a host name makes start fail with a message.
    VenueBox badAddress(options([](VenueBoxOptions& o) { o.bindAddress = "localhost"; }));
    EXPECT_FALSE(badAddress.start(&error));
    EXPECT_NE(error.find("not an IPv4 address"), std::string::npos) << error;

    startBox();
    // The port is already bound by the running box, so start reports a bind error.
    VenueBox taken(options([&](VenueBoxOptions& o) { o.port = box->port(); }));
    EXPECT_FALSE(taken.start(&error));
    EXPECT_NE(error.find("bind"), std::string::npos) << error;
    EXPECT_FALSE(box->start(&error));  // already running
}

}  // namespace
