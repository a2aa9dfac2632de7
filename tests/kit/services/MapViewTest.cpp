#include "kit/services/location/MapView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "kit/foundation/Config.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/HttpSession.h"
#include "kit/net/ImageLoader.h"
#include "kit/net/TestHttpServer.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/Application.h"

namespace {

using kit::LocationCoordinate2D;

struct Pin : kit::Annotation {
    explicit Pin(LocationCoordinate2D c) : at(c) {}
    LocationCoordinate2D coordinate() const override { return at; }
    LocationCoordinate2D at;
};

struct Recorder : kit::MapViewDelegate {
    void mapViewDidSelectAnnotationView(kit::MapView&, kit::AnnotationView& v) override {
        selected.push_back(&v);
    }
    void mapViewDidDeselectAnnotationView(kit::MapView&, kit::AnnotationView& v) override {
        deselected.push_back(&v);
    }
    std::vector<kit::AnnotationView*> selected, deselected;
};

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override { kit::Config::shared().set("mapTileTemplate", kit::Value("")); }
    void TearDown() override { kit::Config::shared().loadFromArgs(0, nullptr); }
};

TEST_F(MapViewTest, ARegionFitsTheViewAndPointsRoundTrip) {
    auto map = std::make_shared<kit::MapView>(kit::Rect(0, 0, 375, 667));
    const LocationCoordinate2D centre{39.9087, 116.3975};
    map->setRegion(kit::CoordinateRegionMakeWithDistance(centre, 500, 500), false);
    const auto shown = map->region();
    // The whole 500 m square is in view, and not much more across the narrow side.
    EXPECT_GE(shown.span.longitudeDelta, 500 / (111319.49 * std::cos(centre.latitude * M_PI / 180)) - 1e-9);
    EXPECT_LT(shown.span.longitudeDelta, 2 * 500 / (111319.49 * std::cos(centre.latitude * M_PI / 180)));
    const auto middle = map->convertCoordinateToPoint(centre);
    EXPECT_NEAR(middle.x, 187.5, 1e-6);
    EXPECT_NEAR(middle.y, 333.5, 1e-6);
    const auto back = map->convertPointToCoordinate({10, 20});
    const auto again = map->convertCoordinateToPoint(back);
    EXPECT_NEAR(again.x, 10, 1e-6);
    EXPECT_NEAR(again.y, 20, 1e-6);
    // Nonsense leaves the map where it was.
    map->setRegion({{NAN, 116.0}, {0.01, 0.01}}, false);
    EXPECT_EQ(map->centerCoordinate(), centre);
}

TEST_F(MapViewTest, OneSelectionAtATimeAndARemovedAnnotationLeavesNoView) {
    auto map = std::make_shared<kit::MapView>(kit::Rect(0, 0, 320, 480));
    auto recorder = std::make_shared<Recorder>();
    map->setDelegate(recorder);
    auto a = std::make_shared<Pin>(LocationCoordinate2D{30.0, 120.0});
    auto b = std::make_shared<Pin>(LocationCoordinate2D{30.001, 120.001});
    map->addAnnotation(a);
    map->addAnnotation(b);
    map->selectAnnotation(a, false);
    map->selectAnnotation(a, false);  // already selected: no second call
    map->selectAnnotation(b, false);
    ASSERT_EQ(recorder->selected.size(), 2u);
    ASSERT_EQ(recorder->deselected.size(), 1u);
    EXPECT_EQ(recorder->deselected[0], map->viewForAnnotation(a.get()));
    EXPECT_EQ(map->selectedAnnotations(), (std::vector<std::shared_ptr<kit::Annotation>>{b}));
    map->removeAnnotation(a.get());
    EXPECT_EQ(map->annotations().size(), 1u);
    EXPECT_EQ(map->viewForAnnotation(a.get()), nullptr);
}

TEST_F(MapViewTest, DirectionsAndTheHandOff) {
    std::vector<kit::Route> got;
    std::optional<std::string> error;
    auto record = [&](const std::vector<kit::Route>& routes, const std::optional<std::string>& e) {
        got = routes;
        error = e;
    };
    const LocationCoordinate2D from{39.91, 116.40}, to{39.92, 116.41};
    kit::Directions::create(from, to, false)->calculateDirectionsWithCompletionHandler(record);
    EXPECT_TRUE(got.empty());  // answered on the main loop, not inside the call
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(error);
    EXPECT_EQ(got[0].polyline->points().front(), from);
    EXPECT_EQ(got[0].polyline->points().back(), to);
    EXPECT_GT(got[0].distance, 1000);

    kit::Directions::create(from, from, false)->calculateDirectionsWithCompletionHandler(record);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(error);

    kit::openMapsWithItems({{from, "我"}, {to, "网吧"}}, {true, true});
    EXPECT_EQ(kit::Application::shared().openedURLs().back(),
              "maps://?saddr=39.910000,116.400000&daddr=39.920000,116.410000&dirflg=d&t=m&traffic=1");
}

// --- Tiles ---------------------------------------------------------------------------------------

// A tile server on loopback: every level has a colour of its own, and the levels from `holdFrom`
// up wait for release() before they answer.
class MapTilesTest : public MapViewTest {
protected:
    void SetUp() override {
        MapViewTest::SetUp();
        cache_ = std::filesystem::temp_directory_path() /
                 ("ovidra-maptiles-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        kit::ImageLoader::shared().setCacheDirectory(cache_.string());
        kit::ImageLoader::shared().clearMemory();
        server_.server().Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 const int z = std::stoi(req.matches[1]);
                                 server_.record(req);
                                 {
                                     std::unique_lock lock(mutex_);
                                     released_.wait(lock, [&] { return z < holdFrom_ || open_; });
                                 }
                                 const auto png = plain_ ? tileOf(*plain_) : tileOf(colourOf(z));
                                 res.set_content(std::string(png.begin(), png.end()), "image/png");
                             });
        kit::Config::shared().set("mapTileTemplate", server_.url("/tiles/{z}/{x}/{y}.png"));
    }
    void TearDown() override {
        release();
        map_.reset();
        kit::RunLoop::main().runUntil([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 5);
        kit::ImageLoader::shared().clearMemory();
        std::error_code ec;
        std::filesystem::remove_all(cache_, ec);
        MapViewTest::TearDown();
    }

    static kit::Color colourOf(int z) { return kit::Color::rgb(z * 40 % 256, 100, 255 - z * 40 % 256); }
    static bool same(kit::Color a, kit::Color b) {
        return std::fabs(a.r - b.r) < 0.02 && std::fabs(a.g - b.g) < 0.02 && std::fabs(a.b - b.b) < 0.02;
    }
    static kit::Data tileOf(kit::Color c) {
        kit::Bitmap b;
        b.width = b.height = 256;
        for (int i = 0; i < b.width * b.height; ++i) {
            for (double channel : {c.r, c.g, c.b, 1.0}) b.rgba.push_back(static_cast<std::uint8_t>(channel * 255 + 0.5));
        }
        return *kit::ImageCodec::encodePng(b);
    }

    void holdFrom(int z) {
        std::lock_guard lock(mutex_);
        holdFrom_ = z;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }

    // The tiles the server was asked for, as "z/x/y".
    std::set<std::string> askedFor() const {
        std::set<std::string> keys;
        for (const auto& r : server_.received()) keys.insert(r.path.substr(std::string("/tiles/").size(), r.path.size() - 11));
        return keys;
    }

    // The colour the map shows at its middle.
    kit::Color middleColour() {
        const auto size = map_->bounds().size;
        kit::RenderSurface surface(size, 1);
        surface.draw(*map_);
        const auto b = surface.bitmap();
        const auto* p = &b.rgba[(static_cast<std::size_t>(b.height / 2) * b.width + b.width / 2) * 4];
        return kit::Color::rgb(p[0], p[1], p[2]);
    }

    // Where the middle of tile "z/x/y" stands in the map.
    kit::Point middleOf(const std::string& key) {
        int z = 0, x = 0, y = 0;
        std::sscanf(key.c_str(), "%d/%d/%d", &z, &x, &y);
        const double n = std::pow(2.0, z);
        const double lat = std::atan(std::sinh(M_PI * (1 - 2 * (y + 0.5) / n))) * 180 / M_PI;
        return map_->convertCoordinateToPoint({lat, (x + 0.5) / n * 360 - 180});
    }

    std::mutex mutex_;
    std::condition_variable released_;
    int holdFrom_ = 99;
    bool open_ = false;
    std::optional<kit::Color> plain_;  // every tile of every level in this colour
    std::filesystem::path cache_;
    std::shared_ptr<kit::MapView> map_;
    testing_net::TestHttpServer server_;  // last: stops before what its handler reads goes
};

TEST_F(MapTilesTest, TheMiddleComesFirstAndAMoveGivesUpTheTilesOfThePlaceLeft) {
    holdFrom(0);  // nothing answers: the order of asking is all there is
    map_ = std::make_shared<kit::MapView>(kit::Rect(0, 0, 375, 667));
    map_->setRegion(kit::CoordinateRegionMakeWithDistance({39.9087, 116.3975}, 500, 500), false);
    map_->layoutSubviews();
    const int z = static_cast<int>(std::floor(map_->zoomLevel()));
    const auto first = map_->pendingTiles();
    // The few tiles two levels out that cover the view, then the view's own, each level from the
    // middle outwards.
    std::vector<std::string> coarse, own;
    for (const auto& key : first) (std::stoi(key) == z ? own : coarse).push_back(key);
    ASSERT_FALSE(coarse.empty());
    EXPECT_LE(coarse.size(), 4u);
    EXPECT_EQ(std::stoi(coarse[0]), z - 2);
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + coarse.size()), coarse);
    EXPECT_GE(own.size(), 6u);
    const kit::Point middle{375 / 2.0, 667 / 2.0};
    auto distance = [&](const std::string& key) {
        const auto p = middleOf(key);
        return std::hypot(p.x - middle.x, p.y - middle.y);
    };
    EXPECT_LE(distance(own[0]), 128 * std::sqrt(2.0) * std::pow(2.0, map_->zoomLevel() - z));
    for (std::size_t i = 1; i < own.size(); ++i) EXPECT_LE(distance(own[i - 1]), distance(own[i]) + 1e-9) << i;
    // The first few are on their way; the others wait their turn.
    const std::size_t turn = kit::ImageLoader::kMaxDownloads;
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return askedFor().size() == turn; }));
    EXPECT_EQ(askedFor(), std::set<std::string>(first.begin(), first.begin() + turn));

    // "My position" 3 km away: none of the first place's tiles is waited for any more, and their
    // downloads give way, so the new place's tiles, middle first, are the next to go out.
    map_->setCenterCoordinate({39.88, 116.42}, true);
    map_->layoutSubviews();
    const auto second = map_->pendingTiles();
    ASSERT_GT(second.size(), turn);
    for (const auto& key : second) EXPECT_EQ(std::find(first.begin(), first.end(), key), first.end()) << key;
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return askedFor().size() == 2 * turn; }));
    auto asked = askedFor();
    for (const auto& key : first) asked.erase(key);
    EXPECT_EQ(asked, std::set<std::string>(second.begin(), second.begin() + turn));
    EXPECT_EQ(kit::HttpSession::shared().requestsInFlight(), turn);
}

TEST_F(MapTilesTest, WhileATileComesTheCoarserOneStandsInScaledUp) {
    map_ = std::make_shared<kit::MapView>(kit::Rect(0, 0, 320, 480));
    map_->setRegion(kit::CoordinateRegionMakeWithDistance({31.2304, 121.4737}, 500, 500), false);
    const int z = static_cast<int>(std::floor(map_->zoomLevel()));
    holdFrom(z);
    map_->layoutSubviews();
    // The coarse tiles came; the view's own did not: the map shows the coarse colour, not a blank.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] {
        const auto pending = map_->pendingTiles();
        return std::all_of(pending.begin(), pending.end(), [&](const auto& key) { return std::stoi(key) == z; });
    }));
    EXPECT_TRUE(same(middleColour(), colourOf(z - 2)));

    release();
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return map_->pendingTileCount() == 0; }));
    EXPECT_TRUE(same(middleColour(), colourOf(z)));

    // A double tap's level in: the tiles just shown stand in for the finer ones still on their way.
    holdFrom(z + 1);
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    map_->setZoomLevel(z + 1.2);
    map_->layoutSubviews();
    EXPECT_GT(map_->pendingTileCount(), 0);
    EXPECT_TRUE(same(middleColour(), colourOf(z)));
}

// Tiles side by side at fractional places (the zoom a region gives) meet on whole device pixels:
// no column or row between two of them lets the map's own ground through, as a faint line across
// the white roads, at either phone size.
TEST_F(MapTilesTest, TilesMeetWithoutASeamBetweenThem) {
    plain_ = kit::Color::whiteColor();
    for (const kit::Size size : {kit::Size{320, 480}, kit::Size{375, 667}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        map_ = std::make_shared<kit::MapView>(kit::Rect{{0, 0}, size});
        map_->setRegion(kit::CoordinateRegionMakeWithDistance({31.2304, 121.4737}, 500, 500), false);
        map_->layoutSubviews();
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return map_->pendingTileCount() == 0; }));
        kit::RenderSurface surface(size, 2);
        surface.draw(*map_);
        const auto b = surface.bitmap();
        int notWhite = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const auto* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
                if (notWhite++ == 0) firstX = x, firstY = y;
            }
        EXPECT_EQ(notWhite, 0) << "the first at " << firstX << "," << firstY;
    }
}

}  // namespace
