#pragma once

#include "kit/services/location/LocationManager.h"

// The venue positions of the web API are BD-09, a further offset of GCJ-02.
class BaiduVsMars {
public:
    static kit::LocationCoordinate2D transformBaiduToMars(kit::LocationCoordinate2D baidu);
    // The server takes GCJ-02 positions as they are, so this direction applies no offset.
    static kit::LocationCoordinate2D transformMarsToBaidu(kit::LocationCoordinate2D mars);
};
