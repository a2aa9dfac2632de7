// How long the map stays blank after it moves: from the jump (what "我的位置" and "查看路线" do)
// to the moment the whole view shows map ("covered": every tile of the view's level, or the
// coarser one standing in for it, has arrived) and to the moment every tile of the view's own
// level has ("sharp"), against the sandbox's tile server on loopback, with the app's image loader
// and its disk cache, on the real clock. Each round moves to places the map has not shown before,
// so nothing comes from a cache.
//
//   bench_MapTilesBench [rounds] [busy-threads]     (default 10 rounds, no busy threads)
//
// busy-threads spin beside the app (a loaded phone or build machine). Prints the medians and the
// worst rounds, in milliseconds, for the 375x667 and the 320x480 screen.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

struct Times {
    double covered = -1, sharp = -1;  // milliseconds, -1: never
};

// The map jumps to `to` and is waited for until every tile of the new view came.
Times jump(kit::MapView& map, kit::LocationCoordinate2D to) {
    const double start = wallNow();
    map.setRegion(kit::CoordinateRegionMakeWithDistance(to, 500, 500), true);
    map.layoutSubviews();
    const int z = static_cast<int>(std::floor(map.zoomLevel()));
    auto pendingAt = [&](int level) {
        const auto pending = map.pendingTiles();
        return std::any_of(pending.begin(), pending.end(), [&](const std::string& key) { return std::stoi(key) == level; });
    };
    Times times;
    auto& loop = kit::RunLoop::main();
    if (!loop.runUntil([&] { return !pendingAt(z) || !pendingAt(z - 2); }, 60)) return times;
    times.covered = (wallNow() - start) * 1000;
    if (!loop.runUntil([&] { return !pendingAt(z); }, 60)) return times;
    times.sharp = (wallNow() - start) * 1000;
    loop.runUntil([&] { return map.pendingTileCount() == 0; }, 60);
    return times;
}

void screen(int width, int height, int rounds, int& place) {
    std::vector<double> covered, sharp;
    for (int i = 0; i < rounds; ++i) {
        // The venue, then the user's position 1.5 km away (a few tiles over at this zoom).
        auto map = std::make_shared<kit::MapView>(kit::Rect(0, 0, width, height));
        const kit::LocationCoordinate2D venue{39.80 + 0.02 * (place % 10), 116.20 + 0.03 * (place / 10)};
        ++place;
        jump(*map, venue);
        const Times t = jump(*map, {venue.latitude - 0.01, venue.longitude + 0.012});
        if (t.sharp < 0) {
            std::fprintf(stderr, "round %d: the tiles never all came\n", i);
            continue;
        }
        covered.push_back(t.covered);
        sharp.push_back(t.sharp);
    }
    auto worst = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    std::printf("%dx%d, move to covered: median %.0f ms, worst %.0f ms; to sharp: median %.0f ms, worst %.0f ms (%zu rounds)\n",
                width, height, median(covered), worst(covered), median(sharp), worst(sharp), sharp.size());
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
