// The visitor account's kept password file: it holds the account's password or nothing, so that a
// settings store that is reset later still logs the same account in.
#include "support/EMIMHelper.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/testing/Simulator.h"
#include "support/ChatSandbox.h"

namespace fs = std::filesystem;

namespace {

// Every log-in answer the client gives.
struct LoginAnswers : kit::ChatClientDelegate {
    std::vector<std::optional<kit::ChatError>> answers;
    void didLoginWithInfo(const kit::Value&, const std::optional<kit::ChatError>& error) override {
        answers.push_back(error);
    }
};

class EMIMHelperPasswordTest : public testsupport::ChatServerSuite<> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_);
        kit::Config::shared().loadFromArgs(0, nullptr);
        server_->configureApp();
        newDevice();
    }
    void TearDown() override {
        kit::ChatClient::setShared(nullptr);
        EMIMHelper::resetDefaultHelper();
        sim_.reset();
        kit::Device::setIdentifierForVendorOverride(std::nullopt);
        kit::Config::shared().loadFromArgs(0, nullptr);
    }

    void newDevice() {
        kit::ChatClient::setShared(nullptr);
        sim_.reset();
        sim_ = std::make_unique<kit::testing::Simulator>();
        kit::Device::setIdentifierForVendorOverride(kit::Device::makeUUID());
    }
    // A start of the app as a new process: a new client and helper, and the visitor's log-in.
    void start() {
        EMIMHelper::resetDefaultHelper();
        kit::ChatClient::setShared(kit::ChatClient::create(kit::ChatClientOptions::fromConfig()));
        answers_ = std::make_shared<LoginAnswers>();
        kit::ChatClient::shared().addDelegate(answers_);
        EMIMHelper::defaultHelper().loginMessagingSDK();
    }
    // Whether the start's log-in succeeded, once the client answered it.
    bool loggedIn() {
        EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return !answers_->answers.empty(); }, 60));
        return !answers_->answers.empty() && !answers_->answers.front() &&
               kit::ChatClient::shared().isLoggedIn();
    }
    // The settings store reset (wiped, or set aside as damaged): the account keys are gone.
    void resetSettings() {
        sim_->settings().remove(kCSEMUsername);
        sim_->settings().remove(kCSEMPassword);
    }
    fs::path keptFile() const { return fs::path(sim_->settings().folderPath()) / "chat-visitor-password"; }
    std::optional<std::string> kept() const {
        if (!fs::exists(keptFile())) return std::nullopt;
        std::ifstream in(keptFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string storedPassword() { return sim_->settings().text(kCSEMPassword).value_or("(none)"); }

    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<LoginAnswers> answers_;
};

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
