#pragma once

// An app of nothing but a window the size of the device with a bare screen as its root: for kit
// screens presented over it (the camera's, the picker's).

#include <memory>

#include "kit/foundation/Device.h"
#include "kit/ui/Application.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace testsupport {

struct BlankApp : kit::ApplicationDelegate {
    bool didFinishLaunching(const kit::Value&) override {
        const auto device = kit::Device::current();
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, device.width, device.height));
        root = std::make_shared<kit::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return true;
    }
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
};

}  // namespace testsupport
