// The personal centre ("我的") on a repeat visit and its star-level alert, frame by frame at 2x as
// the window shows them, each against its floor: the same frame drawn again once everything in it
// is decoded and landed (the least any program must do to show those pixels once more).
//
// A visit starts on the home tab: the tap on "我的" (what the tab bar does for a touch) and the
// first frame are timed together, then the second frame; frames 3 to 5 settle it and the floor is
// the sixth. The alert is opened from the star-level row; its second frame is timed, and its
// floor is its sixth. Every visit takes the floors in the same turn, so a busy machine slows both
// alike. Prints medians and 90th percentiles of wall and CPU time and the page faults of each.
//
//   bench_TabVisitBench [visits] [--shots DIR]   (default 200 visits)
//
// --shots writes the last visit's second frame and the alert's second frame, to see what was
// measured.
#include <sys/resource.h>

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
#include "kit/ui/AlertView.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TableView.h"

namespace {

struct Reading {
    double wallMs = 0, cpuMs = 0;
    long faults = 0;
};

struct Clock {
    std::chrono::steady_clock::time_point wall;
    double cpu;
    long faults;
    static Clock now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return {std::chrono::steady_clock::now(), bench::processCpuMs(), usage.ru_minflt};
    }
    Reading since(const Clock& start) const {
        return {std::chrono::duration<double, std::milli>(wall - start.wall).count(), cpu - start.cpu,
                faults - start.faults};
    }
};

Reading timed(const std::function<void()>& work) {
    const Clock start = Clock::now();
    work();
    return Clock::now().since(start);
}

using bench::quantile;

void report(const char* what, const std::vector<Reading>& readings, const std::vector<Reading>& floor) {
    auto column = [](const std::vector<Reading>& rs, double Reading::*field) {
        std::vector<double> out;
        for (const auto& r : rs) out.push_back(r.*field);
        return out;
    };
    std::vector<double> faults, floorFaults;
    for (const auto& r : readings) faults.push_back(static_cast<double>(r.faults));
    for (const auto& r : floor) floorFaults.push_back(static_cast<double>(r.faults));
    const auto wall = column(readings, &Reading::wallMs), cpu = column(readings, &Reading::cpuMs);
    const auto floorWall = column(floor, &Reading::wallMs), floorCpu = column(floor, &Reading::cpuMs);
    const double ratio = quantile(floorWall, 0.5) > 0 ? quantile(wall, 0.5) / quantile(floorWall, 0.5) : 0;
    std::printf(
        "%-28s wall %6.3f ms (p90 %6.3f)  cpu %6.3f ms (p90 %6.3f)  faults %4.0f (p90 %4.0f)  "
        "floor %6.3f ms  ratio %5.2f\n",
        what, quantile(wall, 0.5), quantile(wall, 0.9), quantile(cpu, 0.5), quantile(cpu, 0.9),
        quantile(faults, 0.5), quantile(faults, 0.9), quantile(floorWall, 0.5), ratio);
    std::printf("%-28s wall %6.3f ms (p90 %6.3f)  cpu %6.3f ms (p90 %6.3f)  faults %4.0f (p90 %4.0f)\n",
                "  its floor", quantile(floorWall, 0.5), quantile(floorWall, 0.9), quantile(floorCpu, 0.5),
                quantile(floorCpu, 0.9), quantile(floorFaults, 0.5), quantile(floorFaults, 0.9));
}

std::size_t starsShown(ThirdViewController& centre) {
    auto row = centre.homeTableView()->cellForRowAtIndexPath({0, 1});
    if (!row) return 0;
    std::size_t stars = 0;
    for (const auto& view : row->contentView()->subviews()) {
        auto* picture = dynamic_cast<kit::ImageView*>(view.get());
        if (picture && picture->image() && picture->image()->name() == "personalcenter_rate_starfull")
            ++stars;
    }
    return stars;
}

void measure(int visits, const std::string& shots) {
    auto server = benchapp::startOperator("tab visit");
    if (!server) return;
    {
        kit::testing::Simulator sim({"375x667", {}, {}});
        benchapp::storeVerifiedIdentity(*server, sim);
        auto tabs = benchapp::launchToTabs(sim, "tab visit");
        if (!tabs) {
            server->stop();
            return;
        }
        kit::Window& window = *sim.window();
        auto& bar = *tabs->tabBar();
        auto touch = [&](std::size_t index) { bar.tabBarItemTouchesEnd(*bar.tabBarItems()[index]); };
        kit::RenderSurface surface({375, 667}, 2);
        auto frame = [&] { surface.draw(window); };
        auto settle = [&] {
            benchapp::waitForQuiet(sim);
            for (int i = 0; i < 3; ++i) frame();
        };
        auto shot = [&](const char* name) {
            if (shots.empty()) return;
            std::filesystem::create_directories(shots);
            kit::Renderer::renderToFile(window, (std::filesystem::path(shots) / name).string(), 2);
        };

        // A first visit, so every later one is a repeat; its mailbox check stores the state the
        // menu follows, so the visits after it show the whole menu.
        touch(2);
        settle();
        touch(0);
        settle();
        touch(2);
        settle();
        std::printf("personal centre: %d rows, %zu stars\n",
                    tabs->thirdVC()->homeTableView()->numberOfRowsInSection(0), starsShown(*tabs->thirdVC()));
        std::vector<Reading> first, second, visitFloor, alertFirst, alertSecond, alertFloor;
        for (int visit = 0; visit < visits; ++visit) {
            touch(0);
            settle();
            first.push_back(timed([&] {
                touch(2);
                frame();
            }));
            second.push_back(timed(frame));
            settle();
            visitFloor.push_back(timed(frame));
            if (visit + 1 == visits) shot("personal-centre.png");

            sim.driver().tap("我的星级");
            alertFirst.push_back(timed(frame));
            alertSecond.push_back(timed(frame));
            for (int i = 0; i < 3; ++i) frame();
            alertFloor.push_back(timed(frame));
            if (visit + 1 == visits) shot("star-level-alert.png");

            if (!sim.driver().answerAlert("确定")) {
                std::fprintf(stderr, "tab visit: no alert to answer (%s)\n",
                             sim.driver().lastError().c_str());
                break;
            }
            frame();
        }
        std::printf("%d repeat visits of the personal centre, 375x667 at 2x\n", visits);
        report("visit, tap and frame 1", first, visitFloor);
        report("visit, frame 2", second, visitFloor);
        report("star-level alert, frame 1", alertFirst, alertFloor);
        report("star-level alert, frame 2", alertSecond, alertFloor);
    }
    server->stop();
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = benchapp::parseArgs(argc, argv);
    kit::RunLoop::main().useVirtualClock();
    measure(args.number(0, 200, 1), args.shots);
    return 0;
}
