/*
 * Undoes the BD-09 shift by subtracting a fixed offset, then nudging the point's distance and
 * angle from 0°,0° by small sine and cosine terms; the reverse direction returns its input.
 */
#include "directory/BaiduVsMars.h"

#include <cmath>

namespace {
constexpr double kXPi = 52.35987755982988;  // pi * 3000 / 180
}

kit::LocationCoordinate2D BaiduVsMars::transformBaiduToMars(kit::LocationCoordinate2D baidu) {
    const double x = baidu.longitude - 0.0065;
    const double y = baidu.latitude - 0.006;
    const double z = std::sqrt(y * y + x * x) + std::sin(y * kXPi) * -0.00002;
    const double theta = std::atan2(y, x) + std::cos(x * kXPi) * -0.000003;
    // theta is measured from the longitude axis, so its sine gives the latitude and its cosine the
    // longitude.
    return {z * std::sin(theta), z * std::cos(theta)};
}

kit::LocationCoordinate2D BaiduVsMars::transformMarsToBaidu(kit::LocationCoordinate2D mars) {
    return mars;
}
