// The photo picker's library grid over a phone's library: how long until the first screen shows its
// thumbnails, and the memory the picker takes while the grid is scrolled, a screen at a time, from
// the first photo to the last (each screen waited for until its thumbnails show, then drawn at 2x
// as the window shows it). picker-memory.sh makes the library, runs this and removes it again.
//
//   bench_PickerBench --make DIR COUNT [DISTINCT]   writes COUNT 16-Mpx JPEGs (4608 x 3456) into DIR:
//                                                   DISTINCT pictures (default 24), hard-linked
//                                                   under the other names
//   bench_PickerBench DIR [--first]                 shows DIR's photos in the picker (--first:
//                                                   the first screen only, for alternated runs)
//
// Prints the first screen's time, the whole scroll's, the cells and the thumbnails alive at the
// end, and the peak resident set (the process's own; picker-memory.sh also reads it from outside).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Measure.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/RunLoop.h"
#include "kit/render/RenderSurface.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/services/camera/ImagePickerController.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"
#include "support/BlankApp.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A photo-like picture: smooth light over the frame with fine grain, so that it compresses as a
// phone's photo does (4 to 5 MB at quality 0.9), not as a flat colour would.
kit::Bitmap photo(unsigned seed) {
    constexpr int kWidth = 4608, kHeight = 3456;
    kit::Bitmap picture{kWidth, kHeight,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 4)};
    std::minstd_rand grain(seed);
    const int tint = static_cast<int>(seed * 37 % 120);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* p = picture.rgba.data() + static_cast<std::size_t>(y) * kWidth * 4;
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const int noise = static_cast<int>(grain() % 24);
            p[0] = static_cast<std::uint8_t>(std::min(255, 40 + tint + x * 120 / kWidth + noise));
            p[1] = static_cast<std::uint8_t>(std::min(255, 60 + y * 120 / kHeight + noise));
            p[2] = static_cast<std::uint8_t>(
                std::min(255, 200 - tint / 2 - (x + y) * 80 / (kWidth + kHeight) + noise));
            p[3] = 255;
        }
    }
    return picture;
}

int make(const fs::path& folder, int count, int distinct) {
    fs::create_directories(folder);
    distinct = std::clamp(distinct, 1, count);
    std::uintmax_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        const fs::path path = folder / name;
        if (i < distinct) {
            const auto jpeg = kit::ImageCodec::encodeJpeg(photo(static_cast<unsigned>(i) + 1), 0.9);
            if (!jpeg) {
                std::fprintf(stderr, "picker bench: no JPEG made\n");
                return 1;
            }
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg->data()),
                       static_cast<std::streamsize>(jpeg->size()));
            bytes += jpeg->size();
            continue;
        }
        char source[32];
        std::snprintf(source, sizeof source, "IMG_%05d.jpg", i % distinct);
        std::error_code ec;
        fs::create_hard_link(folder / source, path, ec);
        if (ec) fs::copy_file(folder / source, path, ec);
        if (ec) {
            std::fprintf(stderr, "picker bench: %s: %s\n", path.c_str(), ec.message().c_str());
            return 1;
        }
    }
    std::printf("%d photos of 4608 x 3456 (%d distinct, %.1f MB each on average)\n", count, distinct,
                static_cast<double>(bytes) / distinct / 1e6);
    return 0;
}

using testsupport::BlankApp;

struct Quiet : kit::ImagePickerControllerDelegate {
    void imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController&,
                                                            const kit::ImagePickerInfo&) override {}
    void imagePickerControllerDidCancel(kit::ImagePickerController&) override {}
};

int show(const fs::path& folder, bool firstOnly) {
    const long before = residentKb();
    kit::testing::Simulator sim({"375x667", {}, {}});
    auto app = std::make_shared<BlankApp>();
    if (!sim.launch(app)) return 1;
    kit::PhotoLibrarySimulation::setFolder(folder.string());
    auto delegate = std::make_shared<Quiet>();
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->setDelegate(delegate);
    kit::RenderSurface surface({375, 667}, 2);
    const long launched = residentKb();

    // The cells on show, once each shows its thumbnail; how many there are.
    std::set<const kit::Image*> seen;
    std::vector<std::weak_ptr<kit::Image>> thumbnails;
    std::size_t cells = 0;
    auto settled = [&](kit::View& grid) {
        return sim.driver().waitFor(
            [&] {
                std::size_t shown = 0;
                // A cell is a tagged button, or holds one.
                for (const auto& cell : grid.subviews()) {
                    std::vector<kit::View*> inside{cell.get()};
                    for (const auto& view : cell->subviews()) inside.push_back(view.get());
                    for (auto* view : inside) {
                        auto* button = dynamic_cast<kit::Button*>(view);
                        if (!button || button->tag() <= 0) continue;
                        auto thumbnail = button->backgroundImage();
                        if (!thumbnail) return false;
                        if (seen.insert(thumbnail.get()).second) thumbnails.push_back(thumbnail);
                        ++shown;
                    }
                }
                cells = shown;
                return shown > 0;
            },
            600);
    };

    const auto opened = Clock::now();
    const double cpuAtOpening = bench::processCpuMs();
    app->root->presentViewController(picker, false);
    auto* grid = dynamic_cast<kit::ScrollView*>(sim.driver().topScrollView());
    if (!grid || !settled(*grid)) {
        std::fprintf(stderr, "picker bench: the first screen never showed its thumbnails\n");
        return 1;
    }
    surface.draw(*app->window);
    const double firstScreen = msSince(opened), firstScreenCpu = bench::processCpuMs() - cpuAtOpening;
    const std::size_t firstCells = cells;

    int screens = 1;
    const auto scrolling = Clock::now();
    while (!firstOnly && grid->contentOffset().y < grid->maximumContentOffset().y) {
        if (!sim.driver().scroll(kit::testing::Driver::Direction::Down, grid->bounds().height()) ||
            !settled(*grid)) {
            std::fprintf(stderr, "picker bench: stuck at screen %d (%s)\n", screens,
                         sim.driver().lastError().c_str());
            return 1;
        }
        surface.draw(*app->window);
        ++screens;
    }
    const double wholeScroll = msSince(scrolling);
    const auto alive =
        std::count_if(thumbnails.begin(), thumbnails.end(), [](auto& t) { return !t.expired(); });
    const std::size_t views = grid->subviews().size();

    std::printf("photo picker, %zu photos, 375x667 at 2x\n", kit::PhotoLibrarySimulation::pictures().size());
    // The processor time of all threads beside the wall time: on a busy machine the wall time is
    // what the workers were given, the processor time what they needed.
    std::printf("  first screen's thumbnails shown: %8.0f ms (%zu cells; %.0f ms of processor time)\n",
                firstScreen, firstCells, firstScreenCpu);
    std::printf("  scrolled to the last photo:      %8.0f ms (%d screens)\n", wholeScroll, screens);
    std::printf("  at the end: %zu views in the grid, %ld of %zu thumbnails seen still alive\n", views,
                static_cast<long>(alive), thumbnails.size());
    std::printf("  resident: %.1f MB before the launch, %.1f MB launched, %.1f MB at the end; peak %.1f MB\n",
                before / 1024.0, launched / 1024.0, residentKb() / 1024.0, peakKb() / 1024.0);
    kit::PhotoLibrarySimulation::reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--make")
        return make(argv[2], std::max(1, std::atoi(argv[3])), argc >= 5 ? std::atoi(argv[4]) : 24);
    const bool firstOnly = argc == 3 && std::string(argv[2]) == "--first";
    if (argc != 2 && !firstOnly) {
        std::fprintf(stderr, "usage: %s --make DIR COUNT [DISTINCT] | %s DIR [--first]\n", argv[0], argv[0]);
        return 2;
    }
    kit::RunLoop::main().useVirtualClock();
    const int status = show(argv[1], firstOnly);
    kit::BackgroundQueue::stop();
    return status;
}
