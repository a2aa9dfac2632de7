#pragma once

// Notifications of the city flow, posted on the main loop without an object.
inline constexpr const char* kGetMyCityLocation = "GetMyCityLocation";  // locator stored kUserCityloction
inline constexpr const char* kGetMyCityLocationFail = "GetMyCityLocationFail";  // locator could not tell
inline constexpr const char* kGetLocationByHand = "GetLocationByHand";          // venue list has no city
inline constexpr const char* kBackChangeCityLocation = "backchangecitylocation";
inline constexpr const char* kUpdropCountysList = "updropcountyslist";  // picker about to open
inline constexpr const char* kChangeCityUpdateCountysList = "ChangeCityUpdateCountysList";  // city recorded
inline constexpr const char* kGetMyCurrentLocation =
    "GetMyCurrentLocation";  // position locator stored kUserMyCurrentCoord
