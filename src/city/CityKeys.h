#pragma once

// The settings keys the city pieces keep, spelled exactly as stored. They live here so the city
// layer needs nothing above it; base/SettingsKeys.h includes this file, so the one table of keys
// still lists them.
inline constexpr const char* kUserCityloction = "kUserCityloction";
inline constexpr const char* CityPickerCommonCityArray = "CityPickerCommonCityArray";
