#pragma once

// A minimal app for screen tests: one screen as the root of a navigation stack in a window the
// size of the device, plus the picture check (support/ScreenShot.h).

#include <functional>
#include <memory>

#include "kit/foundation/Device.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "support/ScreenShot.h"

namespace testhost {

class ScreenHostApp : public kit::ApplicationDelegate {
public:
    explicit ScreenHostApp(std::function<std::shared_ptr<kit::ViewController>()> make)
        : make_(std::move(make)) {}

    bool didFinishLaunching(const kit::Value&) override {
        auto device = kit::Device::current();
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, device.width, device.height));
        window->setBackgroundColor(kit::Color::black());
        root = make_();
        nav = kit::NavigationController::make(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        return true;
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<kit::ViewController> root;

private:
    std::function<std::shared_ptr<kit::ViewController>()> make_;
};

// The screen tests of every folder check their pictures the same way.
using testsupport::expectShotDraws;

}  // namespace testhost
