/*
 * Shifts a WGS-84 fix into GCJ-02 by adding a latitude and a longitude offset. Two series of
 * polynomial and sine terms give offsets in metres from the point's distance to 105°E, 35°N. The
 * ellipsoid's curvature radii at that latitude then turn those metres into degrees.
 */
#include "city/MarsCoord.h"

#include <cmath>

namespace {

constexpr double kA = 6378245.0;
constexpr double kEe = 0.006693421622965943;
// Equals kA × (1 − kEe), the numerator of the meridian radius of curvature.
constexpr double kAOneMinusEe = 6335552.717000426;
constexpr double kPi = 3.141592653589793;

}  // namespace

bool MarsCoord::isLocationOutOfChina(kit::LocationCoordinate2D location) {
    return location.longitude < 72.004 || location.longitude > 137.8347 || location.latitude < 0.8293 ||
           location.latitude > 55.8271;
}

// The evaluation order is kept term by term: the results are compared to the last bits.
double MarsCoord::transformLatWithX(double x, double y) {
    double r = 2 * x + -100.0;
    r = r + 3 * y;
    r = r + (0.2 * y) * y;
    r = r + (0.1 * x) * y;
    r = r + 0.2 * std::sqrt(std::fabs(x));
    double s = 20 * std::sin((x * 6) * kPi) + 20 * std::sin((x + x) * kPi);
    // Each sine pair adds (s + s) / 3, two thirds of its sum; the same pattern recurs below and in
    // transformLonWithX.
    r = r + (s + s) / 3;
    s = 20 * std::sin(y * kPi) + 40 * std::sin((y / 3) * kPi);
    r = r + (s + s) / 3;
    s = 160 * std::sin((y / 12) * kPi) + 320 * std::sin((y * kPi) / 30);
    r = r + (s + s) / 3;
    return r;
}

double MarsCoord::transformLonWithX(double x, double y) {
    double r = (x + 300.0) + (y + y);
    r = r + (0.1 * x) * x;
    r = r + (0.1 * x) * y;
    r = r + 0.1 * std::sqrt(std::fabs(x));
    double s = 20 * std::sin((x * 6) * kPi) + 20 * std::sin((x + x) * kPi);
    r = r + (s + s) / 3;
    s = 20 * std::sin(x * kPi) + 40 * std::sin((x / 3) * kPi);
    r = r + (s + s) / 3;
    s = 150 * std::sin((x / 12) * kPi) + 300 * std::sin((x / 30) * kPi);
    r = r + (s + s) / 3;
    return r;
}

kit::LocationCoordinate2D MarsCoord::transformFromWGSToGCJ(kit::LocationCoordinate2D wgs) {
    if (isLocationOutOfChina(wgs)) return wgs;
    const double x = wgs.longitude - 105.0;
    const double y = wgs.latitude - 35.0;
    double dLat = transformLatWithX(x, y);
    double dLon = transformLonWithX(x, y);
    const double radLat = (wgs.latitude / 180.0) * kPi;
    const double s = std::sin(radLat);
    const double c = std::cos(radLat);
    // magic is 1 − e²·sin²φ; latitude metres are divided by the meridian radius a(1 −
    // e²)/magic^1.5, longitude metres by the parallel's radius a·cosφ/√magic.
    const double magic = 1 + s * (s * -kEe);
    const double sqrtMagic = std::sqrt(magic);
    dLat = (dLat * 180) / ((kAOneMinusEe / (magic * sqrtMagic)) * kPi);
    dLon = (dLon * 180) / (((kA / sqrtMagic) * c) * kPi);
    // Example: at 35°N, 105°E both x and y are 0, so the series give −100 and 300 metres, and the
    // point moves to about 34.99910°N, 105.00329°E.
    return {wgs.latitude + dLat, wgs.longitude + dLon};
}
