#pragma once

// The app as the frame benchmarks run it: the sandbox operator on loopback as its web API, the
// network up, a returning user launched in a simulator, and the floor its frames are held against.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppDelegate.h"
#include "app/QRMainViewController.h"
#include "base/SettingsKeys.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Settings.h"
#include "kit/net/HttpSession.h"
#include "kit/net/Reachability.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "sandbox/operator/OperatorServer.h"

namespace benchapp {

// The operator server, started, with the app's hosts pointing at it; null (and a line naming
// `what` on stderr) when it cannot start.
inline std::unique_ptr<sandbox::OperatorServer> startOperator(const char* what) {
    kit::Config::shared().loadFromArgs(0, nullptr);
    kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
    std::string error;
    auto config = sandbox::OperatorConfig::loadDefault(&error);
    if (!config) {
        std::fprintf(stderr, "%s: %s\n", what, error.c_str());
        return nullptr;
    }
    sandbox::OperatorOptions options;
    options.config = *config;
    auto server = std::make_unique<sandbox::OperatorServer>(std::move(options));
    if (!server->start(&error)) {
        std::fprintf(stderr, "%s: %s\n", what, error.c_str());
        return nullptr;
    }
    for (const char* host : {"webApiHost", "webAppHost", "accountHistoryHost"})
        kit::Config::shared().set(host, server->host());
    return server;
}

// Until the requests in flight, and those their answers start a second later, are answered.
inline void waitForQuiet(kit::testing::Simulator& sim) {
    auto quiet = [] { return kit::HttpSession::shared().requestsInFlight() == 0; };
    sim.driver().waitFor(quiet, 20);
    sim.driver().advance(1);
    sim.driver().waitFor(quiet, 20);
    sim.driver().runUntilIdle();
}

// The picture views under `root` that load from an address containing `part`.
inline void picturesFrom(kit::View& root, const std::string& part, std::vector<kit::ImageView*>& out) {
    if (auto* picture = dynamic_cast<kit::ImageView*>(&root);
        picture && picture->imageURL().find(part) != std::string::npos)
        out.push_back(picture);
    for (const auto& sub : root.subviews()) picturesFrom(*sub, part, out);
}

// A portrait as the live check takes it: a JPEG of 240 x 320 pixels.
inline kit::Data facePhoto() {
    kit::Bitmap picture{240, 320, std::vector<std::uint8_t>(240 * 320 * 4)};
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        const auto x = static_cast<int>(i / 4 % 240), y = static_cast<int>(i / 4 / 240);
        picture.rgba[i] = static_cast<std::uint8_t>(120 + x / 3);
        picture.rgba[i + 1] = static_cast<std::uint8_t>(90 + (x + y) % 80);
        picture.rgba[i + 2] = static_cast<std::uint8_t>(60 + y / 3);
        picture.rgba[i + 3] = 255;
    }
    return kit::ImageCodec::encodeJpeg(picture, 0.8).value_or(kit::Data{});
}

// A verified identity with its photo and account, in the operator and in the app's store: the
// personal centre's header shows the photo and its star-level row two stars.
inline void storeVerifiedIdentity(sandbox::OperatorServer& server, kit::testing::Simulator& sim) {
    const std::string idcard = "11010519491231002X";
    server.withModel([&](sandbox::OperatorModel& model) {
        sandbox::IdentityRecord record;
        record.idcard = idcard;
        record.name = "张三";
        record.tel = "13800138000";
        record.verified = true;
        model.identities[idcard] = record;
        return 0;
    });
    auto& store = sim.settings();
    store.set(kUserTelPhone, "13800138000");
    store.set(kUserIdCard, idcard);
    store.set(kUserName, "张三");
    store.set(kUserPhotoData, facePhoto());
    store.set(kUserloginName, "ov00000009");
    store.set(kUserloginPassWord, "abcdef12");
}

// Launches the app for a user who has seen this version's guide; returns once the home tab's
// jump list and icons have arrived and its banner shows the downloaded picture (pictures come
// through the image loader, outside the requests waitForQuiet() counts), so every frame
// measured on home shows what a user sees there. False when the banner never came.
inline bool launchReturningUser(kit::testing::Simulator& sim) {
    sim.settings().set(kUserversion, kit::Bundle::main().shortVersion());
    sim.settings().set(kUserbuild, kit::Bundle::main().build());
    sim.launch(std::make_shared<AppDelegate>());
    waitForQuiet(sim);
    const auto placeholder = kit::Image::named("pic_banner_main_nor");
    const bool shown = sim.driver().waitFor(
        [&] {
            kit::Window::layoutForDisplay(*sim.window());
            std::vector<kit::ImageView*> banners;
            picturesFrom(*sim.window(), "getHomePic", banners);
            return !banners.empty() &&
                   std::all_of(banners.begin(), banners.end(), [&](kit::ImageView* banner) {
                       return banner->image() && banner->image() != placeholder;
                   });
        },
        20);
    sim.driver().runUntilIdle();
    return shown;
}

// launchReturningUser, then the tab screen at the bottom of the window's stack; null, with a line
// naming `what` on stderr, when either fails.
inline std::shared_ptr<QRMainViewController> launchToTabs(kit::testing::Simulator& sim, const char* what) {
    if (!launchReturningUser(sim)) {
        std::fprintf(stderr, "%s: the home banner never came\n", what);
        return nullptr;
    }
    auto stack = std::dynamic_pointer_cast<kit::NavigationController>(sim.window()->rootViewController());
    auto tabs =
        stack ? std::dynamic_pointer_cast<QRMainViewController>(stack->viewControllers().front()) : nullptr;
    if (!tabs) std::fprintf(stderr, "%s: no tab screen\n", what);
    return tabs;
}

// The floor of a frame: a white window of the phone's size with one line of Chinese.
inline std::shared_ptr<kit::Window> blankFrame() {
    auto blank = kit::View::make<kit::Window>(kit::Rect{0, 0, 375, 667});
    blank->setBackgroundColor(kit::Color::whiteColor());
    auto line = kit::View::make<kit::Label>(kit::Rect{15, 30, 345, 20});
    line->setText("首页");
    blank->addSubview(line);
    return blank;
}

// A frame bench's command line: its numbers in order, and the folder after "--shots" (empty
// without one).
struct Args {
    std::vector<std::string> numbers;
    std::string shots;
    // The `index`th number, at least `least`; `fallback` when it is not given.
    int number(std::size_t index, int fallback, int least) const {
        return index < numbers.size() ? std::max(least, std::atoi(numbers[index].c_str())) : fallback;
    }
};
inline Args parseArgs(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--shots" && i + 1 < argc)
            args.shots = argv[++i];
        else
            args.numbers.push_back(arg);
    }
    return args;
}

}  // namespace benchapp
