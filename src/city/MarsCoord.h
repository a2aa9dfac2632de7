#pragma once

#include "kit/services/location/LocationManager.h"

// WGS-84 fixes to GCJ-02, the offset coordinates the maps of mainland China use. Points outside the
// rough China rectangle stay as they are.
class MarsCoord {
public:
    static kit::LocationCoordinate2D transformFromWGSToGCJ(kit::LocationCoordinate2D wgs);
    // True when outside the rectangle; the edges count as inside, and so does a NaN field.
    static bool isLocationOutOfChina(kit::LocationCoordinate2D location);
    static double transformLatWithX(double x, double y);
    static double transformLonWithX(double x, double y);
};
