#pragma once

// The identity screens against the sandbox operator, inside the real application delegate: the
// app starts on the main tab screen (same version and build stored, no gesture), the screen under
// test is pushed as the home tab would, and the test acts on what a person sees.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "base/QQViewController.h"
#include "base/SettingsKeys.h"
#include "identity/GesturePasswordController.h"
#include "identity/UserModel.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/net/HttpSession.h"
#include "kit/net/Reachability.h"
#include "kit/services/liveness/LiveDetectSimulation.h"
#include "kit/services/liveness/LiveDetectViewManager.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"
#include "sandbox/operator/OperatorServer.h"
#include "support/AppUser.h"
#include "support/OperatorSandbox.h"
#include "support/ScreenShot.h"

namespace identity_test {

// The ID number of the national standard's worked example, with its check character "X".
inline const std::string kId = "11010519491231002X";
inline const std::string kIdLower = "11010519491231002x";
inline const std::string kName = "张三";
inline const std::string kTel = "13800138000";

class IdentityFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Config::shared().loadFromArgs(0, nullptr);
        kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
        kit::LiveDetectSimulation::reset();
        resetUser();
        server_ = testsupport::startOperator();
        ASSERT_TRUE(server_);
        // The main tab screen beneath every test fetches its jump list and banner; without pictures
        // to download and decode, no such work is still running when a test ends.
        auto noBanner = sandbox::ScriptedReply::json("", 404);
        noBanner.repeat = true;
        server_->script().queue("Appapi/DisplayPic/getHomePic", noBanner);
        auto emptyJumpList = sandbox::ScriptedReply::json(R"({"state":1,"list":[]})");
        emptyJumpList.repeat = true;
        server_->script().queue("Appapi/GetJumpList/index", emptyJumpList);
        sim_ = std::make_unique<kit::testing::Simulator>(simulatorOptions());
        testsupport::guideAlreadySeen(store());
    }

    void TearDown() override {
        sim_.reset();
        app_.reset();
        if (server_) server_->stop();
        server_.reset();
        // Requests still under way fail now that the server is gone; let their answers arrive
        // while the loop still exists.
        kit::RunLoop::main().runUntil([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 5);
        kit::LiveDetectSimulation::reset();
        kit::Reachability::setOverride(std::nullopt);
        resetUser();
        kit::Config::shared().loadFromArgs(0, nullptr);
    }

    virtual kit::testing::Simulator::Options simulatorOptions() { return {}; }

    // A fresh install on another device profile (before launch()).
    void useDevice(const std::string& profile) {
        sim_.reset();
        kit::testing::Simulator::Options options;
        options.device = profile;
        sim_ = std::make_unique<kit::testing::Simulator>(options);
        testsupport::guideAlreadySeen(store());
    }

    static void resetUser() { testsupport::forgetUser(); }

    void launch() {
        app_ = std::make_shared<AppDelegate>();
        ASSERT_TRUE(sim_->launch(app_));
    }

    // Launches and pushes `screen` on the root stack, as the screen's opener would.
    template <class T>
    std::shared_ptr<T> open(std::shared_ptr<T> screen = std::make_shared<T>()) {
        launch();
        rootStack()->push(screen, true);
        driver().runUntilIdle();
        return screen;
    }

    std::shared_ptr<kit::NavigationController> rootStack() const {
        return std::dynamic_pointer_cast<kit::NavigationController>(sim_->window()->rootViewController());
    }

    kit::Settings& store() { return sim_->settings(); }
    sandbox::OperatorServer& server() { return *server_; }
    std::string stored(const char* key) { return store().text(key).value_or("(none)"); }

    // The operator knows the test user's identity as verified; `adjust` fills in the rest.
    void operatorKnowsIdentity(const std::function<void(sandbox::IdentityRecord&)>& adjust = {}) {
        server().withModel([&](sandbox::OperatorModel& model) {
            sandbox::IdentityRecord record;
            record.idcard = kId;
            record.name = kName;
            record.tel = kTel;
            record.verified = true;
            if (adjust) adjust(record);
            model.identities[kId] = record;
            return 0;
        });
    }

    // --- What a person does ---------------------------------------------------------------------
    // Taps the field showing `placeholderOrText` and types into it.
    void typeInto(const std::string& placeholderOrText, const std::string& text) {
        ASSERT_TRUE(driver().tap(placeholderOrText)) << driver().lastError();
        ASSERT_TRUE(driver().type(text)) << driver().lastError();
    }
    void tap(const std::string& text) { ASSERT_TRUE(driver().tap(text)) << driver().lastError(); }
    // Empties the field now showing `shown` and types `text` into it.
    void retype(const std::string& shown, const std::string& text) {
        ASSERT_TRUE(driver().tap(shown)) << driver().lastError();
        auto* field = dynamic_cast<kit::TextField*>(sim_->window()->firstResponder());
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(driver().backspace(static_cast<int>(kit::utf16Length(field->text()))));
        if (!text.empty()) {
            ASSERT_TRUE(driver().type(text)) << driver().lastError();
        }
    }
    void answer(const std::string& button) {
        ASSERT_TRUE(driver().answerAlert(button)) << driver().lastError();
    }
    // The back button of a screen's own bar.
    void tapBack(QQViewController& screen) {
        for (const auto& view : screen.navbgView()->subviews()) {
            if (view->className() == "Button" && view->frame().x() == 0) {
                ASSERT_TRUE(driver().tap(view.get())) << driver().lastError();
                return;
            }
        }
        FAIL() << "no back button on " << screen.className();
    }

    // --- What a person reads --------------------------------------------------------------------
    std::string alertMessage() const {
        auto alert = driver().visibleAlert();
        return alert ? alert->message : std::string("(no alert)");
    }
    std::vector<std::string> alertButtons() const {
        auto alert = driver().visibleAlert();
        return alert ? alert->buttons : std::vector<std::string>{};
    }
    kit::testing::Driver& driver() const { return sim_->driver(); }

    // Queues one scripted answer for a web API path.
    void script(const std::string& path, const std::string& body) {
        server_->script().queue(path, sandbox::ScriptedReply::json(body));
    }
    std::size_t requestCount(const std::string& path) { return server_->script().requestsFor(path).size(); }
    std::string hud() const { return kit::ProgressHUD::currentText(); }

    // Serves the loop until the app got an answer and acted on it.
    bool waitFor(const std::function<bool()>& done) { return driver().waitFor(done, 60); }
    // Waits until every request the app sent has been answered and its answer acted on.
    bool settle() {
        const bool done = waitFor([] { return kit::HttpSession::shared().requestsInFlight() == 0; });
        driver().runUntilIdle();
        return done;
    }
    // Queues an answer that waits for release(path): meanwhile the app shows its request under way.
    void scriptHeld(const std::string& path, sandbox::ScriptedReply reply) {
        reply.hold = true;
        server_->script().queue(path, reply);
    }
    void release(const std::string& path) {
        server_->script().release(path);
        ASSERT_TRUE(settle());
    }
    bool waitForAlert() {
        return waitFor([] { return kit::AlertView::visibleAlert() != nullptr; });
    }
    bool waitForRequests(const std::string& path, std::size_t count) {
        return waitFor([&] { return server_->script().requestsFor(path).size() >= count; });
    }

    // --- Liveness capture ----------------------------------------------------------------------
    // Lets the simulated capture run its guided actions to the end.
    void finishCapture() {
        const auto& sim = kit::LiveDetectSimulation::shared();
        driver().advance(sim.secondsPerAction * (sim.actions.size() + 1) + 0.1);
        driver().runUntilIdle();
    }

    // --- Gesture pad -----------------------------------------------------------------------------
    // The centre of dot `index` of `pad`, in window coordinates.
    kit::Point dotCentre(GesturePasswordView& pad, int index) const {
        auto& dot = *pad.buttonArray().at(static_cast<std::size_t>(index));
        return dot.superview()->convertPoint(dot.center(), nullptr);
    }
    // One finger through `points` (window coordinates), moving in steps of at most 10 points; a
    // single point is a touch that ends without moving.
    void drag(const std::vector<kit::Point>& points) {
        auto* window = sim_->window();
        kit::Window::layoutForDisplay(*window);
        kit::Point at = points.front();
        window->sendTouch(kit::TouchPhase::Began, at);
        if (points.size() == 1) return window->sendTouch(kit::TouchPhase::Ended, at);
        for (const kit::Point& to : points) {
            const int steps = std::max(1, static_cast<int>(std::hypot(to.x - at.x, to.y - at.y) / 10));
            for (int i = 1; i <= steps; ++i) {
                window->sendTouch(kit::TouchPhase::Moved,
                                  {at.x + (to.x - at.x) * i / steps, at.y + (to.y - at.y) * i / steps});
            }
            at = to;
        }
        window->sendTouch(kit::TouchPhase::Ended, at);
    }
    // Draws `pattern` (dot numbers) on the lock on show; the empty pattern is a touch that ends
    // where it began, on dot 0.
    void drawPattern(const std::string& pattern) {
        auto* lock = topLock();
        ASSERT_NE(lock, nullptr) << "no gesture lock on show";
        auto& pad = *lock->gesturePasswordView();
        if (pattern.empty()) return drag({dotCentre(pad, 0)});
        std::vector<kit::Point> points;
        for (char digit : pattern) points.push_back(dotCentre(pad, digit - '0'));
        drag(points);
    }

    GesturePasswordController* topLock() const {
        return dynamic_cast<GesturePasswordController*>(driver().topScreen());
    }
    std::string lockStatus() const {
        auto* lock = topLock();
        return lock ? lock->gesturePasswordView()->state()->text() : std::string("(no lock)");
    }

    // --- Pictures ---------------------------------------------------------------------------------
    void expectShotDraws(const std::string& name, const std::vector<std::string>& varying = {},
                         std::source_location where = std::source_location::current()) {
        testsupport::expectShotDraws(*sim_, name, varying, where);
    }

    std::unique_ptr<sandbox::OperatorServer> server_;
    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<AppDelegate> app_;
};

}  // namespace identity_test
