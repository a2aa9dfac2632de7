#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "city/City.h"
#include "kit/foundation/Value.h"

// The app's built-in table of cities and their districts: the resource "CityDatePlist" (JSON in
// resources/plist/), a list of letter groups {"initial", "citys"}, each city {"city_key",
// "city_name", "short_name", "pinyin", "initials", "countys"}, each district {"county_key",
// "county_name"}. City keys are the web API's "city" values and what the city history holds;
// district keys its "location" values.
//
// Lookups walk the groups and their cities in resource order and the first exact text match wins.
// A group without "citys", a city without "countys" or a record whose fields are not texts adds
// nothing to the lookups. A missing or unreadable resource gives an empty table (every lookup
// answers nothing) and one log line saying why.
class CityTable {
public:
    static constexpr const char* kResourceName = "CityDatePlist";
    static constexpr const char* kResourceType = "json";

    struct Group {
        std::string groupName;
        std::vector<City> arrayCitys;
    };

    // The app's table. The file is read again only when it changed (or the resource folder did),
    // so every caller sees what the file holds now.
    static std::shared_ptr<const CityTable> main();
    // Starts reading the app's table on a worker, so that the home screen's first lookup finds it
    // read; a lookup meanwhile waits for that read.
    static void preload();

    // A table over an already parsed resource (tests, tools). Anything but a list is empty.
    explicit CityTable(kit::Value root = {});

    // City name → key and key → name.
    std::optional<std::string> CityId(const std::string& cityName) const;
    std::optional<std::string> CityName(const std::string& cityKey) const;
    // The city's district records in resource order; nothing for an unknown key or a city whose
    // "countys" is not a list.
    std::optional<kit::Value::Array> GetCountysList(const std::string& cityKey) const;
    // District name → key within a district list (the venue list's current city); "附近" and
    // "商圈" are never district names of the table, so they answer nothing.
    static std::optional<std::string> getCountysIdbyName(const std::optional<kit::Value::Array>& countys,
                                                         const std::string& countyName);

    // The letter groups with their cities (for the picker) and every city in one flat list.
    std::vector<Group> groups() const;
    std::vector<City> cities() const;
    // The first city with this key.
    std::optional<City> cityForKey(const std::string& cityKey) const;
    bool isEmpty() const;

private:
    // A city record as the lookups read it. The table is kept in this form, not as the parsed
    // resource: the tree of its 3,000 district records took four times the file, for the rest of
    // the run.
    struct Record {
        bool isDict = false;
        // Each of these fields' text; none where the field is missing or not a text.
        std::optional<std::string> cityKey, cityName, shortName, pinyin, initials;
        // The "countys" list, written as JSON, read again by GetCountysList; none where the record
        // has no list there.
        std::optional<std::string> countys;

        City city() const;
    };
    struct RecordGroup {
        std::string initial;  // empty where it is missing or not a text
        std::vector<Record> citys;
    };
    // The first city record whose field (`field` of Record) is `value`.
    const Record* findCity(std::optional<std::string> Record::*field, const std::string& value) const;

    std::vector<RecordGroup> groups_;
};
