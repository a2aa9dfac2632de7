#include "kit/services/location/MapView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/foundation/Config.h"
#include "kit/foundation/RunLoop.h"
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

}  // namespace
