/*
 * Serves localized texts from a JSON table loaded on the first text() call and kept in one
 * process-wide Table guarded by a mutex. reload() drops the loaded values so the next text() reads
 * the file again. Both take the same lock, so concurrent first callers wait for a single load.
 */
#include "kit/foundation/LocalizedStrings.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"

namespace kit {
namespace {

struct Table {
    std::mutex mutex;
    std::optional<Value> values;
};

Table& table() {
    // Allocated once and never deleted, so no destructor runs at exit.
    static auto* t = new Table();
    return *t;
}

Value load() {
    const auto path = std::make_optional(Bundle::main().resourceDir() + "/strings/Localizable.json");
    std::ifstream in(*path);
    // A missing file gives an empty table with no log line, unlike a file that is not a JSON
    // object.
    if (!in) return Value(Value::Dict{});
    std::stringstream text;
    text << in.rdbuf();
    auto value = Json::read(text.str());
    if (!value || !value->isDict()) {
        Log::write("本地化文字表无法读取: " + *path);
        return Value(Value::Dict{});
    }
    return *value;
}

}  // namespace

std::string LocalizedStrings::text(std::string_view key, std::string_view fallback) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (!t.values) t.values = load();
    const Value& found = (*t.values)[std::string(key)];
    if (found.isText()) return *found.text();
    return std::string(fallback.empty() ? key : fallback);
}

void LocalizedStrings::reload() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.values.reset();
}

}  // namespace kit
