#pragma once

// The help, feedback and about screens inside the real application delegate, against the sandbox
// operator: the app starts on the main tab screen and the screen under test is pushed as its
// opener would, or reached by tapping what a person taps.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/foundation/Config.h"
#include "kit/services/feedback/FeedbackClientSimulation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"
#include "src/identity/IdentityFixture.h"

namespace support_test {

class SupportFixture : public identity_test::IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        kit::FeedbackClientSimulation::reset();
        // The feedback service, the app store and the product's site are the operator's too.
        auto& config = kit::Config::shared();
        config.set("statisticsHost", server().host());
        config.set("appStoreHost", server().host());
        config.set("productSiteUrl", server().baseUrl() + "site");
    }
    void TearDown() override {
        IdentityFixture::TearDown();
        kit::FeedbackClientSimulation::reset();
    }

    // What the operator's stand-ins received and list, through its admin commands.
    nlohmann::json admin(const std::vector<std::string>& words) { return server().admin(words); }

    // The views of `className` directly in `parent`, in order.
    template <class T = kit::View>
    static std::vector<std::shared_ptr<T>> childrenOf(const std::shared_ptr<kit::View>& parent,
                                                      const std::string& className) {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& view : parent->subviews())
            if (view->className() == className) out.push_back(std::dynamic_pointer_cast<T>(view));
        return out;
    }

    // The chat's server and desk answer through several processes; on a busy machine that may take
    // long, and a run that works never waits the ceiling out.
    bool waitFor(const std::function<bool()>& done) { return driver().waitFor(done, 60); }

    // Lays the window out as a frame on screen would, so table rows exist where they show.
    void layout() { kit::Window::layoutForDisplay(*sim_->window()); }

    // Presses a view with one finger that lands on it, then moves `slide` points down before lifting.
    void press(kit::View& view, double slide = 0) {
        layout();
        auto* window = sim_->window();
        const kit::Point at = view.superview()->convertPoint(view.center(), nullptr);
        window->sendTouch(kit::TouchPhase::Began, at);
        if (slide != 0) window->sendTouch(kit::TouchPhase::Moved, {at.x, at.y + slide});
        window->sendTouch(kit::TouchPhase::Ended, {at.x, at.y + slide});
        driver().runUntilIdle();
    }
};

}  // namespace support_test
