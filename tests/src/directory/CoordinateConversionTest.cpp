/*
 * Checks MarsCoord's WGS-84 to GCJ conversion against worked values, the rectangle that decides
 * whether a point is converted at all, and both directions of BaiduVsMars. Results are compared
 * within half a unit in the seventh decimal plus a small margin, matching the seven decimals of
 * the worked values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "city/MarsCoord.h"
#include "directory/BaiduVsMars.h"

namespace {

using kit::LocationCoordinate2D;

// The worked values are given to seven decimals.
constexpr double kSeventh = 0.5e-7 + 1e-9;

TEST(MarsCoordTest, WgsToGcjWorkedExamples) {
    struct Case {
        LocationCoordinate2D wgs, gcj;
    };
    const Case cases[] = {
        {{39.908722, 116.397496}, {39.9101255, 116.4037396}},
        {{31.230416, 121.473701}, {31.2284737, 121.4782241}},
        {{10.0, 105.0}, {9.9981252, 105.0022802}},  // x = 0: the square-root terms vanish
    };
    for (const auto& c : cases) {
        const auto gcj = MarsCoord::transformFromWGSToGCJ(c.wgs);
        EXPECT_NEAR(gcj.latitude, c.gcj.latitude, kSeventh) << c.wgs.latitude;
        EXPECT_NEAR(gcj.longitude, c.gcj.longitude, kSeventh) << c.wgs.longitude;
    }
}

// Points just inside each edge count as inside, and points on or past it count as outside:
// longitude 72.004 is in and 72.0 is out, latitude 0.8293 is in and 0.8292 is out. A NaN in either
// coordinate is reported as inside.
TEST(MarsCoordTest, TheChinaRectangleKeepsItsEdgesInside) {
    struct Case {
        LocationCoordinate2D point;
        bool outside;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{40.0, 72.004}, false},   {{40.0, 137.8347}, false}, {{0.8293, 100.0}, false},
        {{55.8271, 100.0}, false}, {{40.0, 72.0}, true},      {{40.0, 137.835}, true},
        {{0.8292, 100.0}, true},   {{55.8272, 100.0}, true},  {{48.85, 2.35}, true},
        {{nan, 100.0}, false},     {{40.0, nan}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarsCoord::isLocationOutOfChina(c.point), c.outside)
            << c.point.latitude << "," << c.point.longitude;
    }
}

TEST(MarsCoordTest, OutsideChinaComesBackBitForBitAndTheEdgeIsConverted) {
    const LocationCoordinate2D west{40.0, 72.0};
    const auto same = MarsCoord::transformFromWGSToGCJ(west);
    // memcmp compares the raw bytes, so the unconverted point must come back bit for bit, not just
    // as equal values.
    EXPECT_EQ(std::memcmp(&same, &west, sizeof west), 0);

    // Just inside the west edge, both coordinates move.
    const auto edge = MarsCoord::transformFromWGSToGCJ({40.0, 72.004});
    EXPECT_NE(edge.latitude, 40.0);
    EXPECT_NE(edge.longitude, 72.004);
}

TEST(BaiduVsMarsTest, BaiduToMarsWorkedExampleAndTheUnchangedWayBack) {
    const auto gcj = BaiduVsMars::transformBaiduToMars({39.915, 116.404});
    EXPECT_NEAR(gcj.latitude, 39.9086567, kSeventh);
    EXPECT_NEAR(gcj.longitude, 116.3976273, kSeventh);

    // A venue outside China is converted all the same.
    const auto abroad = BaiduVsMars::transformBaiduToMars({48.85, 2.35});
    EXPECT_NE(abroad.latitude, 48.85);

    // transformMarsToBaidu returns its input unchanged, even for a longitude of 200.25.
    for (const LocationCoordinate2D p :
         {LocationCoordinate2D{39.9101255, 116.4037396}, LocationCoordinate2D{-1.5, 200.25}}) {
        const auto back = BaiduVsMars::transformMarsToBaidu(p);
        EXPECT_EQ(back, p);
    }
}

}  // namespace
