#pragma once

// The visitor helper on the sandbox chat server and desk: starts of the app as new processes on one
// device, its settings, its kept password file and the conversation with the desk as the chat
// shows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/testing/Simulator.h"
#include "support/ChatSandbox.h"
#include "support/ChatSendHelper.h"
#include "support/EMIMHelper.h"
#include "support/MessageModelManager.h"

namespace support_test {

namespace fs = std::filesystem;

// Every log-in answer the client gives.
struct LoginAnswers : kit::ChatClientDelegate {
    std::vector<std::optional<kit::ChatError>> answers;
    void didLoginWithInfo(const kit::Value&, const std::optional<kit::ChatError>& error) override {
        answers.push_back(error);
    }
};

class EMIMHelperFixture : public testsupport::ChatPeers<> {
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

    // The conversation with the desk as the chat shows it: "me: " or "desk: " and the text.
    std::vector<std::string> conversation() {
        std::vector<std::string> rows;
        auto& client = kit::ChatClient::shared();
        for (const auto& message : client.conversationForChatter(kDesk)->loadNumbersOfMessages(
                 100, std::numeric_limits<std::int64_t>::max()))
            rows.push_back((MessageModelManager::modelWithMessage(message)->isSender ? "me: " : "desk: ") +
                           message->firstBody()->text);
        return rows;
    }
    // Asks the desk and waits for its answer.
    bool ask(const std::string& text) {
        ChatSendHelper::sendTextMessageWithString(text, kDesk, false, false, {});
        return kit::RunLoop::main().runUntil(
            [&] {
                const auto rows = conversation();
                return std::count(rows.begin(), rows.end(), "desk: 您好，客服已收到：" + text) == 1;
            },
            60);
    }

    static constexpr const char* kDesk = "customerservice";

    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<LoginAnswers> answers_;
};

}  // namespace support_test
