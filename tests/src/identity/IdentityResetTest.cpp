/*
 * Tests IdentityReset and UserModel against a settings store in a per-test temporary directory.
 * SetUp fills every listed key with "v", sets the wrong-attempt counters and state flags, and
 * loads the shared UserModel. The first test checks which keys each reset kind keeps, the counters
 * it restores and the flags it sets. Other tests check that RemoteWipe keeps the in-memory record
 * while LogOut empties it, what commitIdentity writes or removes, and that UserModel survives an
 * encode/decode round trip.
 */
#include "identity/IdentityReset.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/SettingsKeys.h"
#include "identity/UserModel.h"
#include "kit/foundation/Settings.h"

namespace {

// Every key the fixture fills and remaining() inspects; the counters and state flags are set
// separately in SetUp.
const char* const kAllKeys[] = {kUserTelPhone,   kUserName,          kUserIdCard,       kUserPhotoData,
                                kUserIdTwoCode,  kUserIdtimea,       kUserTelEmail,     kUserEmilState,
                                kUserloginName,  kUserloginPassWord, kUserMutabkephone, kUserGesturePassword,
                                kUserPayword,    kUserCurrentTime,   kUserSystemTime,   kUserMac,
                                kUserMutableMac, kUserOrderNo,       kUserMineBalance,  kUserMonth,
                                kUserTime,       kUserArray,         kUserContent,      kuserCount,
                                kUserPrice,      kUserSendTime,      kUserSigninDay,    kUserCityloction};

class IdentityResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name joins the random seed and test name so concurrent runs and tests never share a
        // store; remove_all then clears any leftovers.
        dir_ = std::filesystem::temp_directory_path() /
               ("ovidra-reset-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        // The store opened here is the one the helpers later reach through Settings::standard().
        auto& store = kit::Settings::openStandard(dir_.string());
        for (const char* key : kAllKeys) store.set(key, "v");
        store.set(kUserPassWrong, "0");
        store.set(kUserLoginWrong, "1");
        store.set(kUserPhoneWrong, "0");
        store.set(kUserforgetPassWordState, "NO");
        store.set(kUserloginState, "NO");
        // UserModel is a shared instance, so its fields persist across tests unless SetUp sets
        // them again.
        auto& user = UserModel::sharedInstance();
        user.setName("张三");
        user.setIdCard("440304199001051235");
        user.setPhotoData(kit::Data{1, 2, 3});
        user.setPhoneNum("13800138000");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Result order follows kAllKeys, so callers sort it before comparing.
    static std::vector<std::string> remaining() {
        std::vector<std::string> keys;
        for (const char* key : kAllKeys) {
            if (kit::Settings::standard().has(key)) keys.push_back(key);
        }
        return keys;
    }
    static std::string text(const char* key) {
        // "(none)" stands for a missing key, so a failed comparison still prints a readable value.
        return kit::Settings::standard().text(key).value_or("(none)");
    }

    std::filesystem::path dir_;
};

}  // namespace

TEST_F(IdentityResetTest, EachResetLeavesItsOwnKeysAndSetsTheCountersToFull) {
    using K = IdentityReset::Kind;
    const std::vector<std::string> kept = {
        kUserTelPhone, kUserIdTwoCode,  kUserEmilState, kUserMutabkephone, kUserGesturePassword,
        kUserMac,      kUserMutableMac, kUserOrderNo,   kUserMineBalance,  kUserContent,
        kuserCount,    kUserPrice,      kUserSendTime,  kUserCityloction};
    // Drops kUserTelPhone, the first entry of kept.
    std::vector<std::string> keptWithoutPhone(kept.begin() + 1, kept.end());
    struct Case {
        K kind;
        std::vector<std::string> kept;
        const char* forgetState;
        const char* loginState;
    } cases[] = {
        {K::RemoteWipe, {kUserCityloction}, "NO", "NO"},
        {K::IdentityChange, kept, "NO", "NO"},
        {K::LogOut, kept, "NO", "NO"},
        {K::PayPasswordReverification, keptWithoutPhone, "YES", "NO"},
        {K::AccountPasswordReverification, keptWithoutPhone, "NO", "YES"},
    };
    for (const auto& c : cases) {
        // SetUp runs again for each case; dir_ gets the same name, so remove_all wipes the last
        // case's store before it is refilled.
        SetUp();
        IdentityReset::run(c.kind);
        IdentityReset::run(c.kind);  // twice is the same as once
        auto keptKeys = c.kept;
        std::sort(keptKeys.begin(), keptKeys.end());
        auto left = remaining();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, keptKeys) << static_cast<int>(c.kind);
        // The counters SetUp stored as "0", "1" and "0" come back as 5, 5 and 3 after every reset
        // kind.
        EXPECT_EQ(text(kUserPassWrong), "5");
        EXPECT_EQ(text(kUserLoginWrong), "5");
        EXPECT_EQ(text(kUserPhoneWrong), "3");
        EXPECT_EQ(text(kUserforgetPassWordState), c.forgetState);
        EXPECT_EQ(text(kUserloginState), c.loginState);
    }
}

TEST_F(IdentityResetTest, RemoteWipeKeepsTheRecordInMemoryOtherResetsEmptyIt) {
    IdentityReset::run(IdentityReset::Kind::RemoteWipe);
    EXPECT_EQ(UserModel::sharedInstance().name(), "张三");
    // LogOut clears name, ID number and photo but leaves the phone number.
    IdentityReset::run(IdentityReset::Kind::LogOut);
    auto& user = UserModel::sharedInstance();
    EXPECT_FALSE(user.name() || user.idCard() || user.photoData());
    EXPECT_EQ(user.phoneNum(), "13800138000");
}

TEST_F(IdentityResetTest, CommitStoresTheRecordAndRemovesEmptyFields) {
    auto& store = kit::Settings::standard();
    IdentityReset::commitIdentity();
    EXPECT_EQ(store.text(kUserName), "张三");
    EXPECT_EQ(store.data(kUserPhotoData), (kit::Data{1, 2, 3}));
    // An empty photo makes commit remove the stored key; the phone key keeps its "v" although the
    // model holds another number.
    UserModel::sharedInstance().setPhotoData(kit::Data{});
    IdentityReset::commitIdentity();
    EXPECT_FALSE(store.has(kUserPhotoData));
    EXPECT_EQ(store.text(kUserTelPhone), "v");
}

TEST(UserModel, CodingRoundTripsAndMissingKeysDecodeEmpty) {
    UserModel m;
    m.setName("李四");
    m.setPhotoData(kit::Data{9});
    auto back = UserModel::initWithCoder(m.encodeWithCoder());
    EXPECT_EQ(back.name(), "李四");
    EXPECT_EQ(back.photoData(), (kit::Data{9}));
    EXPECT_FALSE(back.idCard());
    // A value that is not an encoded record decodes to empty fields.
    EXPECT_FALSE(UserModel::initWithCoder(kit::Value(5)).name());
}
