/*
 * Exercises the venue protocol's packet envelope and its four body types by building bytes,
 * reading them back and comparing them slot by slot. ProtocolPacket puts a four-byte header
 * (version, type, two-byte reserve) in front of a body's serialized bytes. PacketData00 to 03 lay
 * fixed-width text slots into a buffer held by the body. serialize and deserialize both write into
 * that buffer, so a short reading overwrites only its front. In the cases below, a length error
 * prints one line to standard output and leaves earlier fields as they were. The PacketData03
 * fixture gives each test fresh standard settings, because reading a result body stores the MAC it
 * carries.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/SettingsKeys.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "venue/PacketData00.h"
#include "venue/PacketData01.h"
#include "venue/PacketData02.h"
#include "venue/PacketData03.h"
#include "venue/PacketFields.h"
#include "venue/ProtocolPacket.h"

namespace {

// Copies width bytes from offset into a string, so slots holding NULs or multi-byte text compare
// byte for byte; offset + width must stay within data.
std::string bytesText(const kit::Data& data, std::size_t offset, std::size_t width) {
    return std::string(data.begin() + static_cast<long>(offset),
                       data.begin() + static_cast<long>(offset + width));
}

// Builds the tail of a padded slot: one NUL, then the four filler characters repeated, width bytes
// in total. Width 5 gives the NUL and the filler once; the result is never shorter than one byte.
std::string nulThenFiller(std::size_t width) {
    std::string out(1, '\0');
    for (std::size_t i = 0; i + 1 < width; ++i) out += "q_7^"[i % 4];
    return out;
}

// The discovery envelope has an all-zero header and the default PacketData00 body.
TEST(ProtocolPacket, DiscoveryEnvelopeIsExactly68Bytes) {
    ProtocolPacket packet;
    packet.setType(ProtocolPacket::kDiscovery);
    packet.setData(PacketData00().serialize());
    // Capture covers only serialize, whose log line must carry the total size 68.
    kit::Log::startCapture();
    const kit::Data bytes = packet.serialize();
    kit::Log::stopCapture();
    EXPECT_TRUE(kit::Log::capturedContains("====ddd---==  68"));

    // Four header bytes, then the 64-byte body: 19 product characters, a NUL and 11 copies of the
    // four-byte filler, 4 + 19 + 1 + 44 = 68.
    std::string expected(4, '\0');
    expected += "kelvor-wlan-product";
    expected += '\0';
    for (int i = 0; i < 11; ++i) expected += "q_7^";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST(ProtocolPacket, HeaderAndReserve) {
    ProtocolPacket packet;
    packet.setVersion(7);
    packet.setType(2);
    packet.setReserve(kit::Data{0xAB});  // a short reserve travels zero-filled
    packet.setData(kit::Data{1, 2, 3});
    // The one-byte reserve is widened to two bytes between the type and the data.
    EXPECT_EQ(packet.serialize(), (kit::Data{7, 2, 0xAB, 0, 1, 2, 3}));

    ProtocolPacket read;
    // Three bytes are fewer than the header, so reading fails and the packet keeps type 0 and no
    // reserve.
    EXPECT_FALSE(read.deserialize(kit::Data{1, 2, 3}));
    EXPECT_EQ(read.type(), 0);
    EXPECT_FALSE(read.reserve());
    // Exactly four bytes read as a header with an empty data part.
    ASSERT_TRUE(read.deserialize(kit::Data{9, 3, 4, 5}));
    EXPECT_EQ(read.version(), 9);
    EXPECT_EQ(read.type(), 3);
    EXPECT_EQ(read.reserve(), (kit::Data{4, 5}));
    EXPECT_TRUE(read.data().empty());
}

TEST(PacketData00, ReadsTheProductUpToItsNul) {
    PacketData00 body;
    // Clearing the product first shows that deserialize supplies it rather than leftover state.
    body.setProduct(std::nullopt);
    ASSERT_TRUE(body.deserialize(PacketData00().serialize()));
    EXPECT_EQ(body.product(), std::optional<std::string>("kelvor-wlan-product"));

    // With no NUL, the product is all 64 bytes.
    kit::Data noNul(64, 'x');
    ASSERT_TRUE(body.deserialize(noNul));
    EXPECT_EQ(body.product(), std::optional<std::string>(std::string(64, 'x')));

    // A shorter reading lands at the start of the body's buffer; the rest stays as it was.
    const kit::Data shortBody = {'h', 'i'};
    ASSERT_TRUE(body.deserialize(shortBody));
    EXPECT_EQ(body.product(), std::optional<std::string>("hi" + std::string(62, 'x')));
    // In a new body, the two bytes are followed by a NUL, so the text stops at them.
    PacketData00 fresh;
    ASSERT_TRUE(fresh.deserialize(shortBody));
    EXPECT_EQ(fresh.product(), std::optional<std::string>("hi"));

    // 65 bytes exceed the 64-byte body; the read fails and the earlier product remains.
    EXPECT_FALSE(body.deserialize(kit::Data(65, 'y')));
    EXPECT_EQ(body.product(), std::optional<std::string>("hi" + std::string(62, 'x')));
}

// Every slot gets text shorter than its width, so each slot shows both its text and its padding.
PacketData01 sampleAnswer() {
    PacketData01 answer;
    answer.setUnitCode("4401060001");
    answer.setUnitName("abc");
    answer.setServerIp("192.168.10.1");
    answer.setServerPort("8080");
    answer.setRandomCode("r4nd0m");
    return answer;
}

// Five slots back to back, 16 + 64 + 16 + 8 + 32 = 136; only the name slot pads with NUL and
// filler, the rest with NULs.
TEST(PacketData01, LayoutOfTheVenueAnswer) {
    const kit::Data body = sampleAnswer().serialize();
    ASSERT_EQ(body.size(), 136u);
    EXPECT_EQ(bytesText(body, 0, 16), "4401060001" + std::string(6, '\0'));
    EXPECT_EQ(bytesText(body, 16, 64), "abc" + nulThenFiller(61));
    EXPECT_EQ(bytesText(body, 80, 16), "192.168.10.1" + std::string(4, '\0'));
    EXPECT_EQ(bytesText(body, 96, 8), "8080" + std::string(4, '\0'));
    EXPECT_EQ(bytesText(body, 104, 32), "r4nd0m" + std::string(26, '\0'));

    PacketData01 read;
    ASSERT_TRUE(read.deserialize(body));
    EXPECT_EQ(read.unitName(), std::optional<std::string>("abc"));
    // Fields are joined by commas, with a space after the unit code.
    EXPECT_EQ(read.toString(), "4401060001 ,abc,192.168.10.1,8080,r4nd0m");
}

TEST(PacketData01, WrongLengthsAreRefusedWithTheirLine) {
    // Lengths one short, one over, and empty must each fail, print the length received, keep
    // earlier fields and make parse return nothing.
    for (const std::size_t length : {135u, 137u, 0u}) {
        PacketData01 read = sampleAnswer();
        kit::Data body = sampleAnswer().serialize();
        body.resize(length, 0);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(read.deserialize(body));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "01 deserialize err:数据长度错误！=" + std::to_string(length) + " \n");
        EXPECT_EQ(read.unitCode(), std::optional<std::string>("4401060001"));  // unchanged
        EXPECT_FALSE(PacketData01::parse(body));
    }
}

TEST(PacketData01, InvalidUtf8SlotReadsAsMissingButTheBodyParses) {
    kit::Data body = sampleAnswer().serialize();
    // Byte 80 opens the server IP slot; 0xff makes it invalid UTF-8, so only that field is nullopt
    // and toString prints it as (null).
    body[80] = 0xff;  // serverIp
    auto read = PacketData01::parse(body);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serverIp(), std::nullopt);
    EXPECT_EQ(read->serverPort(), std::optional<std::string>("8080"));
    EXPECT_EQ(read->toString(), "4401060001 ,abc,(null),8080,r4nd0m");
}

TEST(PacketData02, LayoutOfTheIdentityPacket) {
    PacketData02 identity;
    identity.setOvidraID("440304199001051235");
    identity.setUserName("张三");
    identity.setRoomNum("23");
    identity.setSex("1");
    identity.setCertificateType("13");
    identity.setCertificateNo("13800138000");
    identity.setCountry("China");
    identity.setAddress("CHinaGuangDong");
    identity.setMobileNo("13800138000");
    identity.setMac(std::string());
    identity.setIp("192.168.1.23");
    identity.setRemark("remee");
    identity.setRandomCode("r4nd0m");
    const kit::Data body = identity.serialize();
    // Thirteen slots must fill the 556 bytes exactly.
    ASSERT_EQ(body.size(), 556u);

    struct Slot {
        std::size_t offset, width;
        std::string text;
        // Whether the tail after the text is NUL plus filler or plain NULs.
        bool padded;
    };
    const Slot slots[] = {
        {0, 64, "440304199001051235", false},
        {64, 32, "张三", true},
        {96, 16, "23", true},
        {112, 4, "1", false},
        {116, 4, "13", false},
        {120, 32, "13800138000", true},
        {152, 32, "China", true},
        {184, 256, "CHinaGuangDong", true},
        {440, 16, "13800138000", true},
        {456, 20, "", false},
        {476, 16, "192.168.1.23", false},
        {492, 32, "remee", true},
        {524, 32, "r4nd0m", true},
    };
    std::size_t covered = 0;
    for (const Slot& s : slots) {
        const std::string rest =
            s.padded ? nulThenFiller(s.width - s.text.size()) : std::string(s.width - s.text.size(), '\0');
        EXPECT_EQ(bytesText(body, s.offset, s.width), s.text + rest) << "slot at " << s.offset;
        // Checked before covered advances, so any gap or overlap with the previous slot fails.
        EXPECT_EQ(s.offset, covered) << "slots leave no gap";
        covered = s.offset + s.width;
    }
    EXPECT_EQ(covered, 556u);

    PacketData02 read;
    ASSERT_TRUE(read.deserialize(body));
    // Reading and reserializing give back identical bytes.
    EXPECT_EQ(read.serialize(), body);
    EXPECT_EQ(read.toString(), "440304199001051235 ,张三,CHinaGuangDong,13800138000,r4nd0m");

    testing::internal::CaptureStdout();
    // One byte short fails with the length-error line for body 02.
    EXPECT_FALSE(read.deserialize(kit::Data(555, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "02 deserialize err:数据长度错误！=555 \n");
}

// Unset slots still follow their slot kind: the ID slot stays all NULs, and the padded name slot
// carries a NUL and the filler.
TEST(PacketData02, PhoneOnlyIdentityHasAnEmptyIdAndAFilledNameSlot) {
    PacketData02 identity;
    identity.setMobileNo("13800138000");
    const kit::Data body = identity.serialize();
    EXPECT_EQ(bytesText(body, 0, 64), std::string(64, '\0'));
    EXPECT_EQ(bytesText(body, 64, 32), nulThenFiller(32));
}

class PacketData03Test : public ::testing::Test {
protected:
    // The directory name joins the process id and the test name; it is removed before settings
    // open it and again afterwards, so no stored value carries over.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ovidra-venue03-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        kit::Settings::openStandard(dir_.string());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // An 18-byte result body: the code in byte 0, the MAC text in a 17-byte plain slot from byte
    // 1.
    static kit::Data result(std::string_view mac, std::uint8_t code = 0) {
        kit::Data body(18, 0);
        body[0] = code;
        putField(body, 1, 17, mac, SlotKind::Plain);
        return body;
    }

    std::filesystem::path dir_;
};

TEST_F(PacketData03Test, StoresTheMacTextAsReadAndLogsTheBytes) {
    auto& store = kit::Settings::standard();
    kit::Data invalidUtf8 = result("AA:BB:CC:DD:EE:FF");
    // Byte 5 falls inside the MAC slot, making its text invalid UTF-8.
    invalidUtf8[5] = 0xff;
    struct Case {
        const char* name;
        kit::Data body;
        std::optional<std::string> stored;  // kUserMac afterwards
    };
    // The MAC text is stored exactly as read, with no format check; invalid UTF-8 leaves kUserMac
    // with no value.
    const Case cases[] = {
        {"six pairs", result("AA:BB:CC:DD:EE:FF", 7), "AA:BB:CC:DD:EE:FF"},
        {"dashes, lower case", result("0a-1b-2c-3d-4e-5f"), "0a-1b-2c-3d-4e-5f"},
        {"no separators", result("AABBCCDDEEFF"), "AABBCCDDEEFF"},
        {"not a MAC", result("hello"), "hello"},
        {"empty slot", result(""), ""},
        {"not UTF-8: no MAC", invalidUtf8, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case starts from a known stored MAC, so a replaced or removed value shows.
        store.set(kUserMac, "00:00:00:00:00:01");
        PacketData03 body;
        kit::Log::startCapture();
        EXPECT_TRUE(body.deserialize(c.body)) << c.name;
        kit::Log::stopCapture();
        EXPECT_EQ(store.text(kUserMac), c.stored) << c.name;
        EXPECT_EQ(body.mac(), c.stored) << c.name;
        EXPECT_TRUE(kit::Log::capturedContains("len =18 , data is:")) << c.name;
        EXPECT_TRUE(kit::Log::capturedContains(c.stored ? "mac = " + *c.stored : "mac = (null)")) << c.name;
    }
    // The bytes go to standard output in hexadecimal.
    PacketData03 coded;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(coded.deserialize(result("AA:BB:CC:DD:EE:FF", 7)));
    // Flush so the printed hex line reaches the capture before it is read.
    std::fflush(stdout);
    // Lowercase hex with no leading zeros: code 7, then the 17 MAC characters.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "7 41 41 3a 42 42 3a 43 43 3a 44 44 3a 45 45 3a 46 46 \n");
    EXPECT_EQ(coded.resultCode(), 7);
}

TEST_F(PacketData03Test, WrongLengthsKeepTheStoredMac) {
    auto& store = kit::Settings::standard();
    // Bodies of 0, 17 or 19 bytes fail before anything is stored.
    for (const std::size_t length : {std::size_t{0}, std::size_t{17}, std::size_t{19}}) {
        kit::Data bytes = result("AA:BB:CC:DD:EE:FF");
        bytes.resize(length, 0);
        store.set(kUserMac, "00:00:00:00:00:01");
        PacketData03 body;
        EXPECT_FALSE(body.deserialize(bytes)) << length;
        EXPECT_EQ(store.text(kUserMac), std::optional<std::string>("00:00:00:00:00:01")) << length;
        EXPECT_FALSE(PacketData03::parse(bytes)) << length;
    }
    // A result body serializes to no bytes.
    EXPECT_TRUE(PacketData03().serialize().empty());
}

}  // namespace

// The stated length is the one checked, but a body never reads past its bytes, whatever was set.
TEST(PacketData01, ASetLengthIsReadOverTheBufferAndOneBeyondTheBufferIsRefused) {
    PacketData01 read;
    // A new answer body states 136 as its length.
    EXPECT_EQ(read.len_data(), 136);
    kit::Data body = sampleAnswer().serialize();
    testing::internal::CaptureStdout();
    read.setLen_data(100);
    // 136 bytes against a stated 100 fail; the printed line names the 136 received.
    EXPECT_FALSE(read.deserialize(body));  // not the stated length
    // A shorter stated length reads those bytes; the rest of a new body's buffer is zeros.
    body.resize(100);
    // 100 bytes reach through the port slot (96 to 103 holds "8080" in its first four bytes) but
    // not the random code slot at 104, which stays zero.
    ASSERT_TRUE(read.deserialize(body));
    EXPECT_EQ(read.unitCode(), "4401060001");
    EXPECT_EQ(read.serverIp(), "192.168.10.1");
    EXPECT_EQ(read.serverPort(), "8080");
    EXPECT_EQ(read.randomCode(), "");
    // A second reading keeps what the first left past its own bytes.
    read.setLen_data(136);
    // A full reading refills the buffer; the 16-byte reading then replaces only the unit code
    // slot, so the random code remains.
    ASSERT_TRUE(read.deserialize(sampleAnswer().serialize()));
    kit::Data renamed = [] {
        PacketData01 other = sampleAnswer();
        other.setUnitCode("77");
        return other.serialize();
    }();
    renamed.resize(16);
    read.setLen_data(16);
    ASSERT_TRUE(read.deserialize(renamed));
    EXPECT_EQ(read.unitCode(), "77");
    EXPECT_EQ(read.randomCode(), "r4nd0m");
    // A stated length past the 136-byte buffer would be copied beyond it.
    kit::Data longer = sampleAnswer().serialize();
    longer.resize(200, 0x41);
    read.setLen_data(200);
    // Stated and actual lengths agree at 200, yet the read fails and the unit code from before
    // stays.
    EXPECT_FALSE(read.deserialize(longer));
    EXPECT_EQ(read.unitCode(), "77");
    // Only the two failed readings print.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "01 deserialize err:数据长度错误！=136 \n01 deserialize err:数据长度错误！=200 \n");
}

TEST(PacketData02, AStatedLengthBeyondTheBufferIsRefused) {
    PacketData02 read;
    kit::Data body(600, 0x41);
    read.setLen_data(600);
    testing::internal::CaptureStdout();
    // 600 bytes exceed the 556-byte buffer and are refused though the lengths agree.
    EXPECT_FALSE(read.deserialize(body));
    body.resize(64);
    read.setLen_data(64);
    // 64 bytes of 'A' fill only the ID slot, which has no NUL and reads as all 64 characters; the
    // random code slot stays zero.
    EXPECT_TRUE(read.deserialize(body));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "02 deserialize err:数据长度错误！=600 \n");
    EXPECT_EQ(read.OvidraID(), std::string(64, 'A'));
    EXPECT_EQ(read.randomCode(), "");
}

TEST(PacketData, SerializeAndDeserializeShareTheBodysOneBuffer) {
    // What serialize wrote is what a shorter reading lands on.
    PacketData00 discovery;
    discovery.serialize();
    // The three letters overwrite the first three product bytes, and the serialized rest follows
    // up to its NUL.
    ASSERT_TRUE(discovery.deserialize(kit::Data{'a', 'b', 'c'}));
    EXPECT_EQ(discovery.product(), std::optional<std::string>("abcvor-wlan-product"));

    PacketData01 answer = sampleAnswer();
    answer.serialize();
    answer.setLen_data(3);
    // Three bytes replace only the front of the unit code slot; their NUL ends the text at "77".
    ASSERT_TRUE(answer.deserialize(kit::Data{'7', '7', 0}));
    EXPECT_EQ(answer.unitCode(), "77");
    EXPECT_EQ(answer.randomCode(), "r4nd0m");

    PacketData02 identity;
    identity.setRandomCode("code");
    identity.serialize();
    // Clearing the field after serialize leaves the buffer as it was, so a three-byte reading
    // brings the serialized random code back.
    identity.setRandomCode(std::nullopt);
    identity.setLen_data(3);
    ASSERT_TRUE(identity.deserialize(kit::Data{'I', 'D', 0}));
    EXPECT_EQ(identity.OvidraID(), "ID");
    EXPECT_EQ(identity.randomCode(), "code");
}
