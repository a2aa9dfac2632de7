#pragma once

// The main tab screen and its pages against the sandbox operator, inside the real application
// delegate: the store says the guide of this version was seen and no gesture pattern is set, so the
// app starts on the tab screen. Tests prepare the store (and the operator) before launch(), then
// act on what a person sees.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/QRMainViewController.h"
#include "base/SettingsKeys.h"
#include "identity/UserModel.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/net/HttpSession.h"
#include "kit/net/Reachability.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Window.h"
#include "sandbox/operator/OperatorServer.h"

#include "src/app/ScreenHostApp.h"
#include "support/AppUser.h"
#include "support/OperatorSandbox.h"

namespace tab_test {

// The ID number of the national standard's worked example.
inline const std::string kId = "11010519491231002X";
inline const std::string kName = "张三";
inline const std::string kTel = "13800138000";
inline const kit::Data kPhoto = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};

class TabScreenFixture : public ::testing::Test {
public:
    void SetUp() override {
        kit::Config::shared().loadFromArgs(0, nullptr);
        kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
        resetUser();
        kit::Log::startCapture();
        sandbox::OperatorOptions options;
        options.unixClock = [] { return 1700000000.0; };
        server_ = testsupport::startOperator(std::move(options));
        ASSERT_TRUE(server_);
        auto& appConfig = kit::Config::shared();
        // A venue log-in started by a test stays on loopback.
        appConfig.set("venueBindAddress", "127.0.0.1");
        appConfig.set("venueBindPort", 0);
        appConfig.set("venueDiscoveryAddress", "127.0.0.1");
        appConfig.set("venueDiscoveryPort", server_->port());
        newDevice("375x667");
        // Requests an earlier test left behind when its server stopped never finish: only this
        // test's own are waited for.
        strayRequests_ = kit::HttpSession::shared().requestsInFlight();
    }

    void TearDown() override {
        if (sim_) waitForQuiet();  // leave no request of this test in flight
        sim_.reset();
        app_.reset();
        if (server_) server_->stop();
        server_.reset();
        kit::Log::stopCapture();
        kit::Reachability::setOverride(std::nullopt);
        resetUser();
        kit::Config::shared().loadFromArgs(0, nullptr);
    }

    // A fresh install on `device`, the guide of this version already seen.
    void newDevice(const std::string& device) {
        if (sim_) waitForQuiet();  // the run before leaves nothing in flight
        sim_.reset();
        app_.reset();
        sim_ = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{device, {}, {}});
        testsupport::guideAlreadySeen(store());
    }

    static void resetUser() { testsupport::forgetUser(); }

    void launch() {
        app_ = std::make_shared<AppDelegate>();
        ASSERT_TRUE(sim_->launch(app_));
        driver().runUntilIdle();
    }

    // --- The user's verified state --------------------------------------------------------------
    void storePhone() { store().set(kUserTelPhone, kTel); }
    void storeIdentity() {
        store().set(kUserIdCard, kId);
        store().set(kUserName, kName);
        store().set(kUserPhotoData, kPhoto);
    }
    void storeAccount() {
        store().set(kUserloginName, "ov00000009");
        store().set(kUserloginPassWord, "abcdef12");
    }
    // The operator knows the identity as verified (so it hands out accounts and pay passwords).
    void operatorKnowsIdentity(const std::string& payPassword = {}) {
        server_->withModel([&](sandbox::OperatorModel& model) {
            sandbox::IdentityRecord record;
            record.idcard = kId;
            record.name = kName;
            record.tel = kTel;
            record.verified = true;
            record.payPassword = payPassword;
            model.identities[kId] = record;
            return 0;
        });
    }

    // --- Screens --------------------------------------------------------------------------------
    QRMainViewController* tabs() const {
        auto* window = sim_->window();
        auto stack = window
                         ? std::dynamic_pointer_cast<kit::NavigationController>(window->rootViewController())
                         : nullptr;
        return stack ? dynamic_cast<QRMainViewController*>(stack->rootViewController().get()) : nullptr;
    }
    std::shared_ptr<kit::NavigationController> rootStack() const {
        return std::dynamic_pointer_cast<kit::NavigationController>(sim_->window()->rootViewController());
    }
    std::string top() const { return driver().topScreenClass(); }

    // --- What a person does and reads -----------------------------------------------------------
    void tap(const std::string& text) { ASSERT_TRUE(driver().tap(text)) << driver().lastError(); }
    void answer(const std::string& button) {
        ASSERT_TRUE(driver().answerAlert(button)) << driver().lastError();
    }
    std::string alertMessage() const {
        auto alert = driver().visibleAlert();
        return alert ? alert->message : std::string("(no alert)");
    }
    kit::testing::Driver& driver() const { return sim_->driver(); }
    kit::Settings& store() { return sim_->settings(); }
    std::string stored(const char* key) { return store().text(key).value_or("(none)"); }

    // --- The operator ---------------------------------------------------------------------------
    void script(const std::string& path, const std::string& body) {
        server_->script().queue(path, sandbox::ScriptedReply::json(body));
    }
    std::vector<sandbox::ReceivedRequest> requests(const std::string& path) const {
        return server_->script().requestsFor(path);
    }
    bool waitFor(const std::function<bool()>& done) { return driver().waitFor(done, 60); }
    bool waitForRequests(const std::string& path, std::size_t count) {
        return waitFor([&] { return requests(path).size() >= count; });
    }
    // Waits until `count` requests of the path were answered and the app had the answers.
    bool waitForAnswered(const std::string& path, std::size_t count) {
        if (!waitForRequests(path, count)) return false;
        return waitForQuiet();
    }
    // Waits until no request of the app is in flight: every answer has reached its screen.
    bool waitForQuiet() {
        return waitFor([this] { return kit::HttpSession::shared().requestsInFlight() <= strayRequests_; });
    }

    void expectShotDraws(const std::string& name, const std::vector<std::string>& varying = {},
                         std::source_location where = std::source_location::current()) {
        testhost::expectShotDraws(*sim_, name, varying, where);
    }

    std::unique_ptr<sandbox::OperatorServer> server_;
    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<AppDelegate> app_;
    std::size_t strayRequests_ = 0;
};

}  // namespace tab_test
