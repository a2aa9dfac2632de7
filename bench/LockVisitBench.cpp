// The personal centre ("我的") with a stored photo, and the gesture lock opened from its menu, frame
// by frame at 2x as the window shows them, each against the one-label floor (a white frame with one
// line of Chinese, drawn in the same round): the screen-draw guard holds a repeat opening's first
// frames within 5x the floor.
//
// Each round: the header's refresh (the clock moved on by its period, then a frame); a repeat
// visit of 我的 from the home tab (the tap, frame 1, frame 2); the lock opened from the menu's
// "设置密码" row (the tap, frame 1, frame 2) and closed again, twice: the first opening from the
// page (a visit makes a new page) and a repeat opening. The guard is on the frames; the taps (the
// screens made) are shown beside them. Prints medians
// and 90th percentiles of wall time and the ratio of the median to the floor's.
//
//   bench_LockVisitBench [rounds] [--shots DIR]   (default 100 rounds; --shots writes the first
//                                                 round's visit and lock opening as measured)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Measure.h"
#include "SandboxedApp.h"
#include "app/QRMainViewController.h"
#include "app/ThirdViewController.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/RunLoop.h"
#include "kit/render/RenderSurface.h"
#include "kit/render/Renderer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TableView.h"

namespace {

double timedMs(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

using bench::quantile;

void report(const char* what, const std::vector<double>& frames, const std::vector<double>& floor) {
    const double median = quantile(frames, 0.5), floorMedian = quantile(floor, 0.5);
    std::printf("%-30s %7.3f ms (p90 %7.3f)  floor %6.3f ms  ratio %5.2f (guard 5)\n", what, median,
                quantile(frames, 0.9), floorMedian, floorMedian > 0 ? median / floorMedian : 0);
}

void measure(int rounds, const std::string& shots) {
    auto server = benchapp::startOperator("lock visit");
    if (!server) return;
    {
        kit::testing::Simulator sim({"375x667", {}, {}});
        benchapp::storeVerifiedIdentity(*server, sim);
        sim.settings().set(kUserEmilState, "1");  // the whole menu
        auto tabs = benchapp::launchToTabs(sim, "lock visit");
        if (!tabs) {
            server->stop();
            return;
        }
        kit::Window& window = *sim.window();
        auto& bar = *tabs->tabBar();
        auto touch = [&](std::size_t index) { bar.tabBarItemTouchesEnd(*bar.tabBarItems()[index]); };
        kit::RenderSurface surface({375, 667}, 2), floorSurface({375, 667}, 2);
        auto blank = benchapp::blankFrame();
        auto frame = [&] { surface.draw(window); };
        auto settle = [&] {
            benchapp::waitForQuiet(sim);
            for (int i = 0; i < 3; ++i) frame();
        };
        auto openLock = [&] {
            auto centre = tabs->thirdVC();
            centre->didSelectRowAtIndexPath(*centre->homeTableView(), {0, 4});
        };
        auto shot = [&](const char* name) {
            if (shots.empty()) return;
            std::filesystem::create_directories(shots);
            kit::Renderer::renderToFile(window, (std::filesystem::path(shots) / name).string(), 2);
        };
        auto stack = std::dynamic_pointer_cast<kit::NavigationController>(window.rootViewController());
        const std::size_t depth = stack->viewControllers().size();

        // A first visit and a first opening, so that every one measured is a repeat.
        touch(2);
        settle();
        openLock();
        settle();
        sim.driver().back();
        settle();
        if (stack->viewControllers().size() != depth) {
            std::fprintf(stderr, "lock visit: the lock did not close (%s)\n",
                         sim.driver().topScreenClass().c_str());
            server->stop();
            return;
        }
        std::vector<double> refresh, visitTap, visit1, visit2, floor;
        struct Opening {
            std::vector<double> tap, frame1, frame2;
        } firstOpening, repeatOpening;
        for (int round = 0; round < rounds; ++round) {
            floor.push_back(timedMs([&] { floorSurface.draw(*blank); }));
            refresh.push_back(timedMs([&] {
                sim.driver().advance(ThirdViewController::kHeaderRefreshSeconds);
                frame();
            }));
            touch(0);
            settle();
            floor.push_back(timedMs([&] { floorSurface.draw(*blank); }));
            visitTap.push_back(timedMs([&] { touch(2); }));
            visit1.push_back(timedMs(frame));
            visit2.push_back(timedMs(frame));
            if (round == 0) shot("personal-centre.png");
            settle();
            for (auto* opening : {&firstOpening, &repeatOpening}) {
                floor.push_back(timedMs([&] { floorSurface.draw(*blank); }));
                opening->tap.push_back(timedMs(openLock));
                opening->frame1.push_back(timedMs(frame));
                opening->frame2.push_back(timedMs(frame));
                if (round == 0 && opening == &repeatOpening) shot("gesture-lock-opening.png");
                settle();
                sim.driver().back();
                settle();
            }
        }
        std::printf("%d rounds, 375x667 at 2x (%s on top at the end)\n", rounds,
                    sim.driver().topScreenClass().c_str());
        report("我的, header refresh frame", refresh, floor);
        report("我的, visit: the tap", visitTap, floor);
        report("我的, visit: frame 1", visit1, floor);
        report("我的, visit: frame 2", visit2, floor);
        report("lock, first from the page: tap", firstOpening.tap, floor);
        report("  frame 1", firstOpening.frame1, floor);
        report("  frame 2", firstOpening.frame2, floor);
        report("lock, repeat opening: tap", repeatOpening.tap, floor);
        report("  frame 1", repeatOpening.frame1, floor);
        report("  frame 2", repeatOpening.frame2, floor);
    }
    server->stop();
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = benchapp::parseArgs(argc, argv);
    kit::RunLoop::main().useVirtualClock();
    measure(args.number(0, 100, 1), args.shots);
    return 0;
}
