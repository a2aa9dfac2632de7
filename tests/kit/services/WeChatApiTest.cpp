/*
 * Tests kit::WeChatApi against its simulation. A test App launched through kit::Application passes
 * every incoming URL to WeChatApi::handleOpenURL, which turns it into responses that a Receiver
 * records. SetUp resets the simulation and the shared application before launching a fresh App, so
 * each test starts unregistered and with no recorded responses. registerApp must come first:
 * before it, both sendReq and handleOpenURL return false.
 */
#include "kit/services/payments/WeChatApi.h"
#include "kit/services/payments/WeChatApiSimulation.h"

#include <gtest/gtest.h>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Application.h"

namespace {

// Keeps every response in arrival order, so tests can check the latest one and how many arrived.
struct Receiver : kit::WeChatApiDelegate {
    std::vector<kit::WeChatResponse> responses;
    void onResp(const kit::WeChatResponse& r) override { responses.push_back(r); }
};

// An app whose every incoming URL goes to the WeChat handler, as the app's delegate does.
struct App : kit::ApplicationDelegate, std::enable_shared_from_this<App> {
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    bool didFinishLaunching(const kit::Value&) override { return true; }
    // The receiver is passed on each call, so responses land in this App's Receiver and nowhere
    // else.
    bool openURL(const std::string& url, const std::string&) override {
        return kit::WeChatApi::handleOpenURL(url, receiver);
    }
};

class WeChatApiTest : public ::testing::Test {
protected:
    // The simulation and the shared application are reset before launching, so a registration or
    // response from an earlier test cannot leak in.
    void SetUp() override {
        kit::WeChatSimulation::reset();
        kit::Application::shared().reset();
        app_ = std::make_shared<App>();
        kit::Application::shared().launch(app_);
    }
    void TearDown() override { kit::Application::shared().reset(); }
    std::shared_ptr<App> app_;
};

}  // namespace

TEST_F(WeChatApiTest, PayRequestComesBackThroughTheAppsUrlWithTheResult) {
    ASSERT_TRUE(kit::WeChatApi::registerApp("wx0123456789abcdef", "demo 2.0"));
    // Each pass sets the simulated result, 0 and then -2, sends a signed request, and advances the
    // main loop by the simulation's delay so the answer returns through the app's URL with that
    // errCode.
    for (int result : {0, -2}) {
        kit::WeChatSimulation::shared().payResult = result;
        const auto request = kit::WeChatSimulation::signedRequest("p1");
        ASSERT_TRUE(kit::WeChatApi::sendReq(request));
        kit::RunLoop::main().advance(kit::WeChatSimulation::shared().answerAfter);
        ASSERT_FALSE(app_->receiver->responses.empty());
        EXPECT_TRUE(app_->receiver->responses.back().isPayResponse);
        EXPECT_EQ(app_->receiver->responses.back().errCode, result);
    }
    EXPECT_EQ(kit::WeChatSimulation::sentRequests().size(), 2u);
}

TEST_F(WeChatApiTest, OnlyUrlsOfTheRegisteredSchemeAreAccepted) {
    kit::WeChatApi::registerApp("wx0123456789abcdef", "demo 2.0");
    auto r = app_->receiver;
    struct Case {
        const char* url;
        bool accepted;
    } cases[] = {
        {"wx0123456789abcdef://pay/?returnKey=&ret=0", true},
        {"wx0123456789abcdef://oauth?code=1", true},  // not a pay response, still the SDK's
        {"tovic://pay/?ret=0", false},
        {"wx0123456789abcdef://pay/?ret=abc", false},
        {"wx0123456789abcdef:pay", false},
        {"", false},
    };
    // Only the registered app id followed by "://" is accepted. Another scheme, a non-numeric ret,
    // a missing "//" and an empty string are all refused.
    for (const auto& c : cases) EXPECT_EQ(kit::WeChatApi::handleOpenURL(c.url, r), c.accepted) << c.url;
    // Only the two accepted URLs produce responses. The second is the oauth URL, which is not a
    // pay response.
    ASSERT_EQ(r->responses.size(), 2u);
    EXPECT_FALSE(r->responses[1].isPayResponse);
}

TEST_F(WeChatApiTest, NothingIsSentBeforeRegistration) {
    EXPECT_FALSE(kit::WeChatApi::sendReq({}));
    EXPECT_FALSE(kit::WeChatApi::handleOpenURL("wx://pay/?ret=0", app_->receiver));
}
