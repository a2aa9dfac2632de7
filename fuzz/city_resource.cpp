// The app's JSON resources as the city table reads them (a damaged or hand-edited file): every
// lookup answers or says nothing. (A key found for a name need not lead back to a name: a damaged
// record earlier in the file may carry the same key and no name.)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "city/CityTable.h"
#include "kit/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto root = kit::Json::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!root) return 0;
    const CityTable table(*root);
    for (const auto& group : table.groups()) {
        for (const auto& city : group.arrayCitys) {
            auto key = table.CityId(city.cityName);
            if (!key) continue;
            table.CityName(*key);
            auto countys = table.GetCountysList(*key);
            if (countys) {
                for (const auto& county : *countys) {
                    if (const std::string* name = county["name"].text()) CityTable::getCountysIdbyName(countys, *name);
                }
            }
        }
    }
    table.cityForKey("299");
    return 0;
}
