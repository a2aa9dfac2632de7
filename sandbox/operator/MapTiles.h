#pragma once

#include "sandbox/operator/SandboxCrypto.h"

namespace sandbox {

// The sandbox's map: Web Mercator tiles (256 points, drawn at 2 pixels a point) of land and
// water, the outlines of the provinces and prefecture-level cities with their names, and a street
// grid where the user looks at a neighbourhood. Drawn on demand from the outlines the app's
// geocoder reads (resources/geo/CityBoundaries.json) and the provinces of the city table
// (resources/plist/CityDatePlist.json), so the sandbox needs no map data of its own. Anything
// outside every city outline is water; there are no rivers or lakes.
class MapTiles {
public:
    static constexpr int kPixels = 512;
    // A PNG of tile z/x/y; an empty result for a tile that does not exist at that zoom.
    static Bytes tile(int z, int x, int y);
};

}  // namespace sandbox
