// The visitor account's kept password file: it holds the account's password or nothing, so that a
// settings store that is reset later still logs the same account in.
#include "support/EMIMHelper.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include "EMIMHelperFixture.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/testing/Simulator.h"

namespace fs = std::filesystem;

namespace {

class EMIMHelperPasswordTest : public support_test::EMIMHelperFixture {};

TEST_F(EMIMHelperPasswordTest, AGarbledKeptPasswordIsWrittenAgainSoALaterSettingsResetStillLogsIn) {
    const struct {
        const char* what;
        std::string garble(const std::string& password) const {
            if (std::string(what) == "cut short") return password.substr(0, 11);
            if (std::string(what) == "binary junk") return std::string("\x01\xff\x00\x7f junk", 9);
            return *EMIMHelper::newVisitorPassword();  // one this account never had
        }
    } cases[] = {{"cut short"}, {"binary junk"}, {"another password"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newDevice();
        start();
        ASSERT_TRUE(loggedIn());
        const std::string password = storedPassword();
        ASSERT_EQ(kept(), password + "\n");
        std::ofstream(keptFile(), std::ios::binary | std::ios::trunc) << c.garble(password);

        start();  // the settings still hold the password: the file is made right again
        ASSERT_TRUE(loggedIn());
        EXPECT_EQ(kept(), password + "\n");

        resetSettings();
        start();
        EXPECT_TRUE(loggedIn());
        EXPECT_EQ(storedPassword(), password);
    }
}

TEST_F(EMIMHelperPasswordTest, AnOlderAccountsPasswordThatCannotBeKeptLeavesNoOtherPasswordInTheFile) {
    // An older build registered this device's visitor with the configured password.
    auto older = kit::ChatClient::create(kit::ChatClientOptions::fromConfig());
    ASSERT_FALSE(testsupport::registerAccount(*older, EMIMHelper::visitorAccountName(),
                                              EMIMHelper::visitorPassword()));
    older.reset();

    start();  // keeps a password of its own, then learns that the account exists
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return kept().has_value(); }, 60));  // kept on a worker
    // From now on the password file cannot be written: every name its writer may take is in use.
    const std::string file = keptFile().string();
    const std::string probe = kit::Files::temporaryName(file);
    const unsigned long next = std::stoul(probe.substr(probe.rfind('-') + 1)) + 1;
    std::vector<fs::path> taken;
    for (unsigned long n = next; n < next + 64; ++n) {
        taken.push_back(file + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        fs::create_directory(taken.back());
    }
    const bool first = loggedIn();
    for (const auto& path : taken) fs::remove(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(storedPassword(), EMIMHelper::visitorPassword());
    EXPECT_FALSE(kept()) << "the file holds a password the account does not have";

    resetSettings();
    start();
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(kept(), EMIMHelper::visitorPassword() + "\n");
}

// The settings store and the kept password both damaged: the account's password is lost, and the
// server refuses the account for good. The install chats again under a new account of its own,
// with its history, and asks for the old one no more.
TEST_F(EMIMHelperPasswordTest, AnInstallThatLostItsPasswordChatsAgainUnderANewAccountWithItsHistory) {
    ASSERT_TRUE(desk_);
    start();
    ASSERT_TRUE(loggedIn());
    const std::string first = *EMIMHelper::defaultHelper().username();
    ASSERT_TRUE(ask("在吗"));

    const std::string settingsFile = sim_->settings().filePath();
    std::ofstream(settingsFile, std::ios::trunc) << "{\"username\": ";
    std::ofstream(keptFile(), std::ios::binary | std::ios::trunc) << "\x01\xff junk";
    kit::Settings::openStandard(sim_->settings().folderPath());  // read again, as a new process
    ASSERT_FALSE(sim_->settings().has(kCSEMUsername));
    start();
    ASSERT_TRUE(kit::RunLoop::main().runUntil([] { return kit::ChatClient::shared().isLoggedIn(); }, 60));
    auto& client = kit::ChatClient::shared();
    const std::string moved = EMIMHelper::defaultHelper().username().value_or("");
    EXPECT_NE(moved, first);
    EXPECT_EQ(*kit::ChatClient::normalizedAccount(moved), (*client.loginInfo())["username"].textOr());
    EXPECT_EQ(sim_->settings().text(kCSEMUsername), moved);
    EXPECT_EQ(kept(), storedPassword() + "\n" + moved + "\n");
    // The history is there, the install's own messages its own; the desk answers again.
    EXPECT_EQ(conversation(), (std::vector<std::string>{"me: 在吗", "desk: 您好，客服已收到：在吗"}));
    const int registrations = client.registrationsAsked();
    const int logins = client.loginsAsked() + client.reconnectsAsked();
    EXPECT_TRUE(ask("还在吗"));
    EXPECT_EQ(conversation().size(), 4u);
    EXPECT_EQ(client.registrationsAsked(), registrations);
    EXPECT_EQ(client.loginsAsked() + client.reconnectsAsked(), logins);

    // The next start logs the new account in at once; a settings store reset once more finds it
    // in the kept file.
    start();
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(kit::ChatClient::shared().registrationsAsked(), 0);
    resetSettings();
    start();
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(sim_->settings().text(kCSEMUsername), moved);
    EXPECT_EQ(conversation().size(), 4u);
}

// A new password is kept on a worker before the account is registered with it: a log-in asked for
// meanwhile (the chat opened at once) makes no second password.
TEST_F(EMIMHelperPasswordTest, ALogInAskedForWhileTheNewPasswordIsKeptMakesNoOther) {
    start();
    EMIMHelper::defaultHelper().loginMessagingSDK();
    ASSERT_TRUE(loggedIn());
    // Whatever else was under way has come back by now.
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    kit::RunLoop::main().runUntilIdle();
    const std::string password = storedPassword();
    EXPECT_NE(password, EMIMHelper::visitorPassword());
    EXPECT_EQ(EMIMHelper::defaultHelper().password().value_or(""), password);
    EXPECT_EQ(kept(), password + "\n");
}

}  // namespace
