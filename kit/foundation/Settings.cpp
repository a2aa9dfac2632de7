/*
 * Keeps the settings as a map in memory, guarded by one mutex, and writes them through to a JSON
 * file in the open folder. open() picks the folder, removes abandoned temporaries and loads the
 * file, decoding each value with untyped(). set() and remove() go through changed(), which saves
 * at once unless a WriteBatch is alive; then dirty_ records the change and the last batch's
 * destructor saves once. save() wraps every value with typed() under the format number. stored_
 * mirrors what the file holds, so calls that would change nothing skip the write.
 */
#include "kit/foundation/Settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kit/foundation/Base64.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"

namespace kit {

namespace {
constexpr const char* kFileName = "settings.json";
// load() rejects any file whose "format" entry is not exactly this number.
constexpr long long kFormat = 1;

// On disk every value carries its type, so that a text and data with the same bytes, or the text
// "5" and the number 5, come back as they went in: {"text": "YES"}, {"data": "<Base64>"},
// {"int": 5}, {"double": 1.5}, {"bool": true}, {"array": [...]}, {"dict": {...}}, {"null": null}.
Value typed(const Value& v) {
    // Each case sets exactly one key, so the result is always a one-key dict; untyped() relies on
    // that shape.
    Value out;
    switch (v.type()) {
        // None and Null both become {"null": null}, and load() then drops such entries as
        // removals.
        case Value::Type::None:
        case Value::Type::Null:
            out.set("null", Value::null());
            break;
        case Value::Type::Bool:
            out.set("bool", v.boolValue());
            break;
        case Value::Type::Int:
            out.set("int", v.intValue());
            break;
        case Value::Type::Double: {
            double d = v.doubleValue();
            // JSON has no NaN or infinity; keep them as words.
            if (std::isnan(d)) {
                out.set("double", "nan");
            } else if (std::isinf(d)) {
                out.set("double", d > 0 ? "inf" : "-inf");
            } else {
                out.set("double", d);
            }
            break;
        }
        case Value::Type::Text:
            out.set("text", *v.text());
            break;
        case Value::Type::Data:
            out.set("data", Base64::encode(*v.data()));
            break;
        case Value::Type::Array: {
            Value::Array items;
            items.reserve(v.count());
            for (const Value& e : *v.array()) items.push_back(typed(e));
            out.set("array", Value(std::move(items)));
            break;
        }
        case Value::Type::Dict: {
            Value::Dict items;
            for (const auto& [k, e] : *v.dict()) items.emplace(k, typed(e));
            out.set("dict", Value(std::move(items)));
            break;
        }
    }
    return out;
}

// Inverse of typed(): anything other than a one-key dict with a known tag and a payload of the
// matching type gives nullopt. For example, {"int": "5"} fails because its payload is text.
std::optional<Value> untyped(const Value& v) {
    const Value::Dict* d = v.dict();
    if (!d || d->size() != 1) return std::nullopt;
    const auto& [tag, payload] = *d->begin();
    if (tag == "text" && payload.isText()) return payload;
    if (tag == "int" && payload.type() == Value::Type::Int) return payload;
    if (tag == "bool" && payload.isBool()) return payload;
    if (tag == "null" && payload.isNull()) return Value::null();
    if (tag == "double") {
        // An Int payload is turned into a double, so {"double": 2} comes back as the double 2.0.
        if (payload.type() == Value::Type::Double || payload.type() == Value::Type::Int) {
            return Value(payload.doubleValue());
        }
        // These are the words typed() writes for values JSON cannot hold.
        if (const std::string* word = payload.text()) {
            if (*word == "nan") return Value(std::nan(""));
            if (*word == "inf") return Value(HUGE_VAL);
            if (*word == "-inf") return Value(-HUGE_VAL);
        }
        return std::nullopt;
    }
    if (tag == "data" && payload.isText()) {
        auto bytes = Base64::decode(*payload.text());
        if (!bytes) return std::nullopt;
        return Value(std::move(*bytes));
    }
    if (tag == "array" && payload.isArray()) {
        Value::Array items;
        items.reserve(payload.count());
        for (const Value& e : *payload.array()) {
            auto item = untyped(e);
            // One bad element rejects the whole array, and with it the whole file in load().
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return Value(std::move(items));
    }
    if (tag == "dict" && payload.isDict()) {
        Value::Dict items;
        for (const auto& [k, e] : *payload.dict()) {
            auto item = untyped(e);
            if (!item) return std::nullopt;
            items.emplace(k, std::move(*item));
        }
        return Value(std::move(items));
    }
    return std::nullopt;
}

// Storing none or null means deleting the key, so neither is ever kept in values_.
bool removes(const Value& v) {
    return v.isNone() || v.isNull();
}

// 0, or the errno of the failure (ENOENT: there is no file yet).
int readFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}
}  // namespace

Settings& Settings::instance() {
    // Never destroyed: the venue log-in's threads read the store and may outlive static teardown.
    static Settings& store = *new Settings;
    return store;
}

Settings& Settings::standard() {
    Settings& store = instance();
    std::lock_guard lock(store.mutex_);
    // Only the first call with no folder opens the default, so an earlier openStandard() decides
    // the folder.
    if (store.folder_.empty()) store.open(defaultFolder());
    return store;
}

Settings& Settings::openStandard(const std::string& folderPath) {
    Settings& store = instance();
    std::lock_guard lock(store.mutex_);
    // Reopens even when a folder is already open, which resets the values and write count to the
    // new folder's.
    store.open(folderPath);
    return store;
}

Settings::WriteBatch::WriteBatch() {
    Settings& store = instance();
    std::lock_guard lock(store.mutex_);
    // Batches nest: only the count is kept, under the store's mutex, and only the last one to end
    // may write.
    ++store.batches_;
}

Settings::WriteBatch::~WriteBatch() {
    Settings& store = instance();
    std::lock_guard lock(store.mutex_);
    // With no folder open the early return leaves dirty_ set.
    if (--store.batches_ > 0 || !store.dirty_ || store.folder_.empty()) return;
    // Flags set and cleared again within the batch leave the file as it was.
    if (store.values_ == store.stored_) {
        store.dirty_ = false;
        return;
    }
    store.save();
}

int Settings::fileWrites() const {
    std::lock_guard lock(mutex_);
    return fileWrites_;
}

std::string Settings::defaultFolder() {
    // The variable wins when set; an empty value counts as unset.
    if (const char* data = std::getenv("OVIDRA_DATA"); data && *data) return data;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    } else {
        home = "/tmp";
    }
    return home + "/.local/share/ovidra";
}

Settings::Settings(const std::string& folderPath) {
    std::lock_guard lock(mutex_);
    open(folderPath);
}

void Settings::open(const std::string& folderPath) {
    // What a batch still holds belongs to the folder it was changed in.
    if (batches_ > 0 && dirty_ && !folder_.empty() && values_ != stored_) save();
    folder_ = folderPath;
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    values_.clear();
    stored_.clear();
    dirty_ = false;
    fileWrites_ = 0;
    // A failure to create the folder is only logged; opening continues, and the read or the next
    // save reports its own failure.
    if (auto made = Files::makePrivateFolders(folder_); !made) Log::write("Settings: " + made.error());
    removeAbandonedTemporaries();
    load();
}

// Temporaries of saves that were cut short (a killed process) are never the real state. Those of a
// writer that still runs are left alone: it is about to rename its file.
void Settings::removeAbandonedTemporaries() {
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        // unlinkat works relative to the open directory, so each name is removed from this folder
        // and no path is built.
        if (Files::isAbandonedTemporary(entry->d_name, kFileName)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string Settings::filePath() const {
    return folder_ + "/" + kFileName;
}

void Settings::load() {
    std::string text;
    // A missing file is a fresh store and starts empty without a log line; any other read error
    // sets the file aside.
    if (int error = readFile(filePath(), text)) {
        if (error != ENOENT) setAsideDamaged(std::string("could not be read (") + std::strerror(error) + ")");
        return;
    }
    auto root = Json::read(text);
    if (!root) {
        setAsideDamaged("is not valid JSON");
        return;
    }
    const Value& stored = (*root)["values"];
    // Both the format number and a dict under "values" are required before any value is decoded.
    if (!root->isDict() || (*root)["format"] != Value(kFormat) || !stored.isDict()) {
        setAsideDamaged("does not hold settings in the expected form");
        return;
    }
    Value::Dict loaded;
    for (const auto& [key, v] : *stored.dict()) {
        auto value = untyped(v);
        // values_ is assigned only after every entry decodes, so a bad file never leaves a partial
        // load.
        if (!value) {
            setAsideDamaged("holds a value in an unexpected form");
            return;
        }
        if (!removes(*value)) loaded.emplace(key, std::move(*value));
    }
    values_ = std::move(loaded);
    // Right after a load, the file and memory agree, so nothing is dirty.
    stored_ = values_;
}

void Settings::setAsideDamaged(const std::string& reason) {
    const std::string file = filePath();
    // setAside renames the file out of the way; on failure the file stays put and the next save
    // overwrites it.
    if (auto aside = Files::setAside(file)) {
        Log::write("Settings: " + file + " " + reason + "; kept it as " + *aside + " and started empty");
    } else {
        Log::write("Settings: " + file + " " + reason + " and could not be kept aside (" + aside.error() +
                   "); started empty, the next change replaces it");
    }
}

std::optional<Value> Settings::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool Settings::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) != 0;
}

std::optional<std::string> Settings::text(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    const Value& v = it->second;
    if (const std::string* s = v.text()) return *s;
    // A value for which isNumber() holds comes back as its description text; any other type gives
    // nullopt.
    if (v.isNumber()) return v.description();
    return std::nullopt;
}

std::optional<Data> Settings::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->second.isData()) return std::nullopt;
    return *it->second.data();
}

std::optional<Value::Array> Settings::array(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->second.isArray()) return std::nullopt;
    return *it->second.array();
}

void Settings::set(const std::string& key, Value value) {
    // Handled before the lock is taken, because remove() takes the same mutex itself.
    if (removes(value)) {
        remove(key);
        return;
    }
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A repeat is skipped only while nothing is pending; when dirty_ is set (a failed save, or an
    // open batch) it still reaches changed(), which retries the save or keeps it for the batch.
    if (it != values_.end() && it->second == value && !dirty_) return;  // the file already says so
    values_[key] = std::move(value);
    changed();
}

void Settings::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing a missing key writes nothing unless a save is pending.
    if (values_.erase(key) == 0 && !dirty_) return;
    changed();
}

void Settings::changed() {
    // Inside a batch the change stays in memory; ~WriteBatch decides whether the file needs
    // writing.
    if (batches_ > 0) {
        dirty_ = true;
        return;
    }
    save();
}

bool Settings::synchronize() {
    std::lock_guard lock(mutex_);
    // A clean store returns true without touching the disk.
    return !dirty_ || save();
}

bool Settings::save() {
    Value stored;
    for (const auto& [key, v] : values_) stored.set(key, typed(v));
    Value root;
    root.set("format", kFormat);
    root.set("values", std::move(stored));
    const std::string text = Json::write(root);

    // On failure stored_ and fileWrites_ keep their old values and dirty_ stays set, so the next
    // set, remove or synchronize tries again.
    if (auto saved = Files::writePrivate(filePath(), text, Files::Sync::Durable); !saved) {
        Log::write("Settings: could not save " + filePath() + " (" + saved.error() + ")");
        dirty_ = true;
        return false;
    }
    dirty_ = false;
    // stored_ changes only after a write succeeds, so it always matches the file on disk.
    stored_ = values_;
    ++fileWrites_;
    return true;
}

}  // namespace kit
