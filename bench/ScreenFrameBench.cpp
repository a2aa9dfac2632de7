// The app's busiest screens, one frame each at 2x as the window draws them (lay out what needs it,
// then render into a surface kept from frame to frame), against the floor: the same surface
// showing one line of Chinese on white. Every round draws the floor and each screen once, in
// turn, so a busy machine slows all of them alike; a run reports each screen's median CPU time
// over its rounds and its ratio to the floor's, and the program prints the median ratio of its
// runs. Target: the slowest screen within 2x the floor.
//
//   bench_ScreenFrameBench [rounds] [runs] [--shots DIR]   (default 300 rounds, 5 runs)
//
// --shots writes each screen as measured as DIR/<screen>.png, to see what was measured.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Measure.h"
#include "SandboxedApp.h"
#include "identity/CardNameViewController_02.h"
#include "kit/foundation/RunLoop.h"
#include "kit/render/RenderSurface.h"
#include "kit/render/Renderer.h"
#include "kit/ui/NavigationController.h"

namespace {

double middleOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void measure(int rounds, int runs, const std::string& shots) {
    auto server = benchapp::startOperator("screens");
    if (!server) return;
    {
        kit::testing::Simulator sim({"375x667", {}, {}});
        sim.settings().set(kUserTelPhone, "13800138000");
        if (!benchapp::launchReturningUser(sim)) {
            std::fprintf(stderr, "screens: the home banner never came\n");
            server->stop();
            return;
        }
        kit::Window& window = *sim.window();
        auto blank = benchapp::blankFrame();

        // The screens are shown one after another in the one window, so each is measured while
        // it is on show; the floor is measured in the same rounds beside each.
        struct Step {
            const char* name;
            std::function<void()> show;
        };
        const Step steps[] = {
            {"main tab (home)", [] {}},
            {"personal centre",
             [&] {
                 sim.driver().tap("我的");
                 benchapp::waitForQuiet(sim);
             }},
            {"name and ID entry",
             [&] {
                 auto stack =
                     std::dynamic_pointer_cast<kit::NavigationController>(window.rootViewController());
                 if (stack) stack->push(std::make_shared<CardNameViewController_02>(), false);
                 benchapp::waitForQuiet(sim);
             }},
        };
        kit::RenderSurface screenSurface({375, 667}, 2), floorSurface({375, 667}, 2);
        double slowest = 0;
        for (const auto& step : steps) {
            step.show();
            std::printf("%s (%s)\n", step.name, sim.driver().topScreenClass().c_str());
            std::vector<double> ratios;
            for (int run = 0; run < runs; ++run) {
                std::vector<double> screenMs, floorMs;
                for (int i = 0; i < 10; ++i) {  // warm both
                    screenSurface.draw(window);
                    floorSurface.draw(*blank);
                }
                for (int i = 0; i < rounds; ++i) {
                    const double t0 = bench::processCpuMs();
                    screenSurface.draw(window);
                    const double t1 = bench::processCpuMs();
                    floorSurface.draw(*blank);
                    const double t2 = bench::processCpuMs();
                    screenMs.push_back(t1 - t0);
                    floorMs.push_back(t2 - t1);
                }
                const double s = middleOf(screenMs), f = middleOf(floorMs);
                const double ratio = f > 0 ? s / f : 0;
                ratios.push_back(ratio);
                std::printf("  run %d: screen %.3f ms, floor %.3f ms, ratio %.2f\n", run + 1, s, f, ratio);
            }
            // The screen as measured, drawn as a shot draws it.
            if (!shots.empty())
                kit::Renderer::renderToFile(
                    window, (std::filesystem::path(shots) / (std::string(step.name) + ".png")).string(), 2);
            std::printf("  median ratio of %d runs: %.2f\n", runs, middleOf(ratios));
            slowest = std::max(slowest, middleOf(ratios));
        }
        std::printf("slowest screen against the floor: %.2fx (target 2x)\n", slowest);
    }
    server->stop();
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = benchapp::parseArgs(argc, argv);
    kit::RunLoop::main().useVirtualClock();
    measure(args.number(0, 300, 10), args.number(1, 5, 1), args.shots);
    return 0;
}
