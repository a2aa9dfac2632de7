#pragma once

// A minimal app for screen tests: one screen as the root of a navigation stack in a window the
// size of the device, plus a helper that renders the window to PNG and checks it drew.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "kit/foundation/Device.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "support/ViewTree.h"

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

// Renders the key window to <data folder>/<name>.png (copied to $OVIDRA_KEEP_SHOTS when set, for a
// person to look at), checks that a picture of the device's pixel size came out, and compares the
// view tree with the expected file of that name beside the calling test (`varying`: texts that
// differ from run to run).
inline void expectShotDraws(kit::testing::Simulator& sim, const std::string& name,
                            const std::vector<std::string>& varying = {},
                            std::source_location where = std::source_location::current()) {
    testsupport::expectViewTree(sim.driver(), name, varying, where);
    auto path = std::filesystem::path(sim.dataFolder()) / (name + ".png");
    ASSERT_TRUE(sim.driver().shot(path.string())) << sim.driver().lastError();
    if (const char* keep = std::getenv("OVIDRA_KEEP_SHOTS"))
        std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(path, std::ios::binary);
    kit::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bitmap = kit::ImageCodec::decode(bytes);
    ASSERT_TRUE(bitmap) << name;
    auto device = kit::Device::current();
    EXPECT_EQ(bitmap->width, static_cast<int>(device.pixelWidth())) << name;
    EXPECT_EQ(bitmap->height, static_cast<int>(device.pixelHeight())) << name;
}

}  // namespace testhost
