#pragma once

#include <string>

// One city of the city table, as the picker hands it to its delegate. Fields come from the city
// record: "city_key", "city_name", "short_name", "pinyin", "initials".
struct City {
    std::string cityID;
    std::string cityName;
    std::string shortName;
    std::string pinyin;
    std::string initials;

    bool operator==(const City&) const = default;
};
