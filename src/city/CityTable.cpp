/*
 * Loads the bundled city table from JSON and answers lookups from it. main() keeps one immutable
 * table under a mutex and reads the file again whenever its directory, path, time or size differs
 * from the last read. preload() fills that cache on a background queue. The constructor copies
 * each city record's fields as optional texts and keeps the counties as JSON text, which is parsed
 * only when asked for. groups(), cities() and isEmpty() see only records that were JSON objects.
 */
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

// Gives nullopt unless the field is a text.
std::optional<std::string> textOf(const kit::Value& record, const char* key) {
    const auto* text = record[key].text();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// What the loaded table came from; the table is read again when any of it changes.
struct Source {
    std::string resourceDir;
    std::string path;
    std::filesystem::file_time_type modified{};
    std::uintmax_t size = 0;
    bool operator==(const Source&) const = default;
};

// Worked out on every main() call: one bundle lookup and two file queries.
Source currentSource() {
    Source source;
    auto& bundle = kit::Bundle::main();
    source.resourceDir = bundle.resourceDir();
    if (auto path = bundle.pathForResource(CityTable::kResourceName, CityTable::kResourceType)) {
        // The error_code forms do not throw if the file vanishes between the lookup and these
        // queries.
        std::error_code ec;
        source.path = *path;
        source.modified = std::filesystem::last_write_time(*path, ec);
        source.size = std::filesystem::file_size(*path, ec);
    }
    return source;
}

kit::Value readTable(const Source& source) {
    const std::string name = std::string(CityTable::kResourceName) + "." + CityTable::kResourceType;
    // An empty path means the bundle has no such resource. The table then becomes empty rather
    // than failing.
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
    // gcount trims the text to what was really read: a file measured at 120 bytes that now holds
    // 100 leaves 100.
    text.resize(static_cast<std::size_t>(in.gcount()));
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching end of file during the reads is expected. Only other stream failures count as an
    // error.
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
    // Valid JSON that is not a list also gives an empty table.
    if (!root->isArray()) {
        kit::Log::write("CityTable: " + source.path + " is not a list of letter groups; no cities are known");
        return {};
    }
    return std::move(*root);
}

}  // namespace

std::shared_ptr<const CityTable> CityTable::main() {
    // Function-local statics make one cache for the process. The lock is held across any re-read,
    // so concurrent callers wait rather than read twice.
    static std::mutex mutex;
    static Source loadedFrom;
    static std::shared_ptr<const CityTable> table;
    std::lock_guard<std::mutex> lock(mutex);
    Source source = currentSource();
    // Any change in the source rebuilds the table. Callers that still hold the old pointer keep
    // the old table.
    if (!table || !(source == loadedFrom)) {
        table = std::make_shared<const CityTable>(readTable(source));
        loadedFrom = source;
    }
    return table;
}

void CityTable::preload() {
    try {
        // The result is thrown away; the call only fills main()'s cache.
        kit::BackgroundQueue::async([] { (void)main(); });
    } catch (const std::system_error&) {
        (void)main();  // no worker to be had: read here, as the first lookup would
    }
}

CityTable::CityTable(kit::Value root) {
    const auto* groups = root.array();
    if (!groups) return;
    groups_.reserve(groups->size());
    for (const auto& group : *groups) {
        // Every group is kept, even one whose "citys" is missing or not a list; it then has no
        // cities.
        RecordGroup kept{group["initial"].textOr(), {}};
        if (const auto* citys = group["citys"].array()) {
            kept.citys.reserve(citys->size());
            for (const auto& record : *citys) {
                Record r;
                // An entry that is not an object is still kept, with every field empty. isDict
                // lets groups() leave it out.
                r.isDict = record.isDict();
                r.cityKey = textOf(record, "city_key");
                r.cityName = textOf(record, "city_name");
                r.shortName = textOf(record, "short_name");
                r.pinyin = textOf(record, "pinyin");
                r.initials = textOf(record, "initials");
                if (record["countys"].isArray()) r.countys = kit::Json::write(record["countys"]);
                kept.citys.push_back(std::move(r));
            }
        }
        groups_.push_back(std::move(kept));
    }
}

City CityTable::Record::city() const {
    return {cityKey.value_or(""), cityName.value_or(""), shortName.value_or(""), pinyin.value_or(""),
            initials.value_or("")};
}

// Searches the groups in order, and the first record whose field equals the value wins. A record
// without the field never matches.
const CityTable::Record* CityTable::findCity(std::optional<std::string> Record::*field,
                                             const std::string& value) const {
    for (const auto& group : groups_)
        for (const auto& record : group.citys)
            if (record.*field == value) return &record;
    return nullptr;
}

std::optional<std::string> CityTable::CityId(const std::string& cityName) const {
    const auto* record = findCity(&Record::cityName, cityName);
    // Can still be nullopt when the matching record has no city_key.
    return record ? record->cityKey : std::nullopt;
}

std::optional<std::string> CityTable::CityName(const std::string& cityKey) const {
    const auto* record = findCity(&Record::cityKey, cityKey);
    return record ? record->cityName : std::nullopt;
}

std::optional<kit::Value::Array> CityTable::GetCountysList(const std::string& cityKey) const {
    const auto* record = findCity(&Record::cityKey, cityKey);
    if (!record || !record->countys) return std::nullopt;
    // Parsed again on each call. Text that does not parse, or is not a list, gives nullopt.
    auto countys = kit::Json::read(*record->countys);
    const auto* list = countys ? countys->array() : nullptr;
    return list ? std::optional<kit::Value::Array>(std::move(*list)) : std::nullopt;
}

std::optional<std::string> CityTable::getCountysIdbyName(const std::optional<kit::Value::Array>& countys,
                                                         const std::string& countyName) {
    if (!countys) return std::nullopt;
    for (const auto& county : *countys) {
        const auto* name = county["county_name"].text();
        const auto* key = county["county_key"].text();
        // Counties missing either text are skipped, and the first name that matches wins.
        if (name && key && *name == countyName) return *key;
    }
    return std::nullopt;
}

// Built fresh on each call. Every group is kept, possibly with no cities.
std::vector<CityTable::Group> CityTable::groups() const {
    std::vector<Group> result;
    result.reserve(groups_.size());
    for (const auto& group : groups_) {
        Group g{group.initial, {}};
        for (const auto& record : group.citys)
            if (record.isDict) g.arrayCitys.push_back(record.city());
        result.push_back(std::move(g));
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
    const auto* record = findCity(&Record::cityKey, cityKey);
    return record ? std::optional<City>(record->city()) : std::nullopt;
}

// Only object records count, so groups that hold no object records make an empty table.
bool CityTable::isEmpty() const {
    return cities().empty();
}
