#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The cities the user chose, as city keys, newest first, under the settings key
// "CityPickerCommonCityArray". The city picker and the base screen's city button both record
// through here, so the list keeps one rule: a list of kMaxCount keys or more first loses its last
// key, then the chosen key leaves the list wherever it stood and goes to the front. (So choosing a
// city a full list already holds leaves one key fewer.) Every recording starts from what is stored
// at that moment, so a key another screen stored meanwhile is never lost.
class CityHistory {
public:
    static constexpr std::size_t kMaxCount = 8;

    // The stored list. Anything stored that is not a list counts as empty; entries that are not
    // texts are skipped (both with a log line).
    static std::vector<std::string> stored();
    // `history` with `key` recorded by the rule above.
    static std::vector<std::string> recorded(std::vector<std::string> history, const std::string& key);
    // Records `key` in the stored list, stores it and saves the store at once; returns the new list.
    static std::vector<std::string> record(const std::string& key);
};
