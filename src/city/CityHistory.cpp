/*
 * Keeps the city history in the settings store. stored() reads and cleans the list, recorded()
 * applies the move-to-front rule to a copy, and record() chains the two and writes the result back
 * with an immediate synchronize. Every rule about order and length lives only in recorded().
 */
#include "city/CityHistory.h"

#include <algorithm>

#include "city/CityKeys.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"

std::vector<std::string> CityHistory::stored() {
    std::vector<std::string> keys;
    auto value = kit::Settings::standard().get(CityPickerCommonCityArray);
    // If nothing is stored, the result is an empty list and no log line is written, unlike a
    // stored value of the wrong type.
    if (!value) return keys;
    const auto* list = value->array();
    if (!list) {
        kit::Log::write("CityHistory: the stored city history is not a list; treated as empty");
        return keys;
    }
    for (const auto& entry : *list) {
        if (const auto* key = entry.text())
            keys.push_back(*key);
        else
            kit::Log::write("CityHistory: skipped a stored city history entry that is not a city key");
    }
    return keys;
}

std::vector<std::string> CityHistory::recorded(std::vector<std::string> history, const std::string& key) {
    if (history.size() >= kMaxCount) history.pop_back();
    history.erase(std::remove(history.begin(), history.end(), key), history.end());
    history.insert(history.begin(), key);
    return history;
}

std::vector<std::string> CityHistory::record(const std::string& key) {
    auto history = recorded(stored(), key);
    kit::Value::Array list(history.begin(), history.end());
    auto& store = kit::Settings::standard();
    store.set(CityPickerCommonCityArray, kit::Value(std::move(list)));
    store.synchronize();
    return history;
}
