// How long the map stays blank after it moves: from the jump (what "我的位置" and "查看路线" do)
// to the moment every tile of the new view has arrived, against the sandbox's tile server on
// loopback, with the app's image loader and its disk cache, on the real clock. Each round moves
// to places the map has not shown before, so nothing comes from a cache.
//
//   bench_MapTilesBench [rounds] [busy-threads]     (default 10 rounds, no busy threads)
//
// busy-threads spin beside the app (a loaded phone or build machine). Prints the median and the
// worst round, in milliseconds, for the 375x667 and the 320x480 screen.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/Config.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/ImageLoader.h"
#include "kit/services/location/MapView.h"
#include "sandbox/operator/OperatorServer.h"

namespace {

double wallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from the jump to the last tile of the new view, or -1 when it never came.
double jump(kit::MapView& map, kit::LocationCoordinate2D to) {
    const double start = wallNow();
    map.setRegion(kit::CoordinateRegionMakeWithDistance(to, 500, 500), true);
    map.layoutSubviews();
    if (!kit::RunLoop::main().runUntil([&] { return map.pendingTileCount() == 0; }, 60)) return -1;
    return (wallNow() - start) * 1000;
}

void screen(int width, int height, int rounds, int& place) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        // The venue, then the user's position 1.5 km away (a few tiles over at this zoom).
        auto map = std::make_shared<kit::MapView>(kit::Rect(0, 0, width, height));
        const kit::LocationCoordinate2D venue{39.80 + 0.02 * (place % 10), 116.20 + 0.03 * (place / 10)};
        ++place;
        jump(*map, venue);
        const double ms = jump(*map, {venue.latitude - 0.01, venue.longitude + 0.012});
        if (ms < 0) {
            std::fprintf(stderr, "round %d: the tiles never all came\n", i);
            continue;
        }
        times.push_back(ms);
    }
    std::printf("%dx%d: move to all tiles there  median %.0f ms  worst %.0f ms  (%zu rounds)\n", width,
                height, median(times), times.empty() ? 0 : *std::max_element(times.begin(), times.end()),
                times.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int busy = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    kit::RunLoop::main().useRealClock();
    kit::Config::shared().loadFromArgs(0, nullptr);

    std::string error;
    auto config = sandbox::OperatorConfig::loadDefault(&error);
    if (!config) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    sandbox::OperatorOptions options;
    options.config = *config;
    sandbox::OperatorServer server(std::move(options));
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    kit::Config::shared().set("mapTileTemplate", server.baseUrl() + "tiles/{z}/{x}/{y}.png");

    namespace fs = std::filesystem;
    const fs::path cache = fs::temp_directory_path() / ("map-tiles-bench-" + std::to_string(::getpid()));
    kit::ImageLoader::shared().setCacheDirectory(cache.string());

    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < busy; ++i) {
        spinners.emplace_back([&stop] {
            volatile unsigned long n = 0;
            while (!stop.load(std::memory_order_relaxed)) n = n + 1;
        });
    }

    int place = 0;
    screen(375, 667, rounds, place);
    screen(320, 480, rounds, place);

    stop = true;
    for (auto& t : spinners) t.join();
    server.stop();
    std::error_code ec;
    fs::remove_all(cache, ec);
    return 0;
}
