#include "city/CityTable.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

namespace {

const kit::Value::Array kNoRecords;

const kit::Value::Array& recordsOf(const kit::Value& container, const char* key) {
    const auto* list = container[key].array();
    return list ? *list : kNoRecords;
}

City cityFromRecord(const kit::Value& record) {
    return {record["city_key"].textOr(), record["city_name"].textOr(), record["short_name"].textOr(),
            record["pinyin"].textOr(), record["initials"].textOr()};
}

// What the loaded table came from; the table is read again when any of it changes.
struct Source {
    std::string resourceDir;
    std::string path;
    std::filesystem::file_time_type modified{};
    std::uintmax_t size = 0;
    bool operator==(const Source&) const = default;
};

Source currentSource() {
    Source source;
    auto& bundle = kit::Bundle::main();
    source.resourceDir = bundle.resourceDir();
    if (auto path = bundle.pathForResource(CityTable::kResourceName, CityTable::kResourceType)) {
        std::error_code ec;
        source.path = *path;
        source.modified = std::filesystem::last_write_time(*path, ec);
        source.size = std::filesystem::file_size(*path, ec);
    }
    return source;
}

kit::Value readTable(const Source& source) {
    const std::string name = std::string(CityTable::kResourceName) + "." + CityTable::kResourceType;
    if (source.path.empty()) {
        kit::Log::write("CityTable: resource " + name + " not found under " + source.resourceDir +
                        "; no cities are known");
        return {};
    }
    std::ifstream in(source.path, std::ios::binary);
    // In one read of the size measured (character by character took a sixth of the table's
    // reading time); a file grown since gives the rest as well.
    std::string text(in ? source.size : 0, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        kit::Log::write("CityTable: cannot read " + source.path + "; no cities are known");
        return {};
    }
    // The home screen's first lookup waits for this read: its letter groups are read side by side.
    auto root = kit::Json::readListInParallel(text);
    if (!root) {
        kit::Log::write("CityTable: " + source.path + " is not valid JSON; no cities are known");
        return {};
    }
    if (!root->isArray()) {
        kit::Log::write("CityTable: " + source.path + " is not a list of letter groups; no cities are known");
        return {};
    }
    return std::move(*root);
}

}  // namespace

std::shared_ptr<const CityTable> CityTable::main() {
    static std::mutex mutex;
    static Source loadedFrom;
    static std::shared_ptr<const CityTable> table;
    std::lock_guard<std::mutex> lock(mutex);
    Source source = currentSource();
    if (!table || !(source == loadedFrom)) {
        table = std::make_shared<const CityTable>(readTable(source));
        loadedFrom = source;
    }
    return table;
}

void CityTable::preload() {
    try {
        kit::BackgroundQueue::async([] { (void)main(); });
    } catch (const std::system_error&) {
        (void)main();  // no worker to be had: read here, as the first lookup would
    }
}

CityTable::CityTable(kit::Value root) : root_(root.isArray() ? std::move(root) : kit::Value()) {}

const kit::Value* CityTable::findCity(const char* field, const std::string& value) const {
    const auto* groups = root_.array();
    if (!groups) return nullptr;
    for (const auto& group : *groups) {
        for (const auto& record : recordsOf(group, "citys")) {
            const auto* text = record[field].text();
            if (text && *text == value) return &record;
        }
    }
    return nullptr;
}

std::optional<std::string> CityTable::CityId(const std::string& cityName) const {
    const auto* record = findCity("city_name", cityName);
    if (!record) return std::nullopt;
    const auto* key = (*record)["city_key"].text();
    return key ? std::optional<std::string>(*key) : std::nullopt;
}

std::optional<std::string> CityTable::CityName(const std::string& cityKey) const {
    const auto* record = findCity("city_key", cityKey);
    if (!record) return std::nullopt;
    const auto* name = (*record)["city_name"].text();
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

std::optional<kit::Value::Array> CityTable::GetCountysList(const std::string& cityKey) const {
    const auto* record = findCity("city_key", cityKey);
    if (!record) return std::nullopt;
    const auto* countys = (*record)["countys"].array();
    return countys ? std::optional<kit::Value::Array>(*countys) : std::nullopt;
}

std::optional<std::string> CityTable::getCountysIdbyName(const std::optional<kit::Value::Array>& countys,
                                                         const std::string& countyName) {
    if (!countys) return std::nullopt;
    for (const auto& county : *countys) {
        const auto* name = county["county_name"].text();
        const auto* key = county["county_key"].text();
        if (name && key && *name == countyName) return *key;
    }
    return std::nullopt;
}

std::vector<CityTable::Group> CityTable::groups() const {
    std::vector<Group> result;
    if (const auto* groups = root_.array()) {
        for (const auto& group : *groups) {
            Group g{group["initial"].textOr(), {}};
            for (const auto& record : recordsOf(group, "citys"))
                if (record.isDict()) g.arrayCitys.push_back(cityFromRecord(record));
            result.push_back(std::move(g));
        }
    }
    return result;
}

std::vector<City> CityTable::cities() const {
    std::vector<City> result;
    for (auto& group : groups())
        for (auto& city : group.arrayCitys) result.push_back(std::move(city));
    return result;
}

std::optional<City> CityTable::cityForKey(const std::string& cityKey) const {
    const auto* record = findCity("city_key", cityKey);
    if (!record) return std::nullopt;
    return cityFromRecord(*record);
}

bool CityTable::isEmpty() const {
    return cities().empty();
}
