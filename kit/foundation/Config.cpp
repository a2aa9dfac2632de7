/*
 * Holds the deployment's settings, the members of one JSON object, in a mutex-guarded dictionary.
 * loadFromArgs picks a file from the command line or environment; loadChosen loads the defaults
 * first and then the chosen file; load reads one file over the current values. loadFile reads and
 * parses, and it replaces values_ only when the whole file succeeds, which is why a failed load
 * keeps what was there. Every load and set bumps generation_ so derived values can tell they are
 * stale, and readers copy values out under the lock.
 */
#include "kit/foundation/Config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"

namespace kit {

Config& Config::instance() {
    // Never destroyed: other threads may read settings while the process exits.
    static Config& config = *new Config;
    return config;
}

Config& Config::shared() {
    Config& config = instance();
    // loaded_ is read without the lock. A caller that finds it false loads from $OVIDRA_CONFIG or
    // the default file.
    if (!config.loaded_) config.loadFromArgs(0, nullptr);
    return config;
}

bool Config::loadSharedFromArgs(int argc, const char* const* argv) {
    return instance().loadFromArgs(argc, argv);
}

std::string Config::defaultPath() {
    return Bundle::main().resourceDir() + "/config/default.json";
}

bool Config::loadFromArgs(int argc, const char* const* argv) {
    // Nothing: no --config; empty: --config without a file name after it.
    std::optional<std::string> chosen;
    // Every argument is scanned, so the last --config wins. A "--config" as the final argument
    // gives an empty choice rather than nothing.
    for (int i = 1; i < argc && argv; ++i) {
        std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--config") {
            chosen = i + 1 < argc && argv[i + 1] ? argv[++i] : "";
        } else if (arg.starts_with("--config=")) {
            chosen = std::string(arg.substr(9));
        }
    }
    const char* emptyName = "--config needs a file name";
    if (!chosen) {
        // The environment is consulted only when the command line chose nothing. A variable that
        // is set but empty lands in the empty-choice branch with its own message.
        if (const char* env = std::getenv("OVIDRA_CONFIG")) {
            chosen = env;
            emptyName = "$OVIDRA_CONFIG is set but names no file";
        }
    }
    if (chosen && chosen->empty()) {
        // A deployment's start line or service file whose variable came out empty: the defaults
        // would send real users' identities to a loopback server under the sandbox keys, so it is
        // refused as a file that cannot be loaded is.
        loadChosen("");
        std::lock_guard lock(mutex_);
        loadError_ = emptyName;
        Log::write("Config: " + loadError_);
        return false;
    }
    return loadChosen(chosen.value_or(""));
}

bool Config::loadChosen(const std::string& chosen) {
    std::lock_guard lock(mutex_);
    loaded_ = true;
    ++generation_;
    values_.clear();
    path_.clear();
    loadError_.clear();
    // The defaults are always read first into the just-cleared values. A chosen file that then
    // fails therefore leaves them in place, with path_ still naming the default file.
    const std::string fallback = defaultPath();
    std::optional<std::string> defaultError = loadFile(fallback);
    if (defaultError) Log::write("Config: " + fallback + " " + *defaultError + "; no default values");
    // Naming the default file itself does not load it twice; the result is then the default file's
    // own.
    if (chosen.empty() || chosen == fallback) {
        if (defaultError) loadError_ = fallback + " " + *defaultError;
        return !defaultError;
    }
    if (auto error = loadFile(chosen)) {
        loadError_ = chosen + " " + *error;
        Log::write("Config: " + loadError_ + (defaultError ? "; no values" : "; using the defaults"));
        return false;
    }
    return true;
}

bool Config::load(const std::string& path) {
    std::lock_guard lock(mutex_);
    loaded_ = true;
    // Unlike loadChosen, nothing is cleared first: loadFile overwrites values_ and path_ only on
    // success.
    ++generation_;
    loadError_.clear();
    if (auto error = loadFile(path)) {
        loadError_ = path + " " + *error;
        Log::write("Config: " + loadError_ + "; keeping the values loaded before");
        return false;
    }
    return true;
}

std::optional<std::string> Config::loadFile(const std::string& path) {
    // A folder opens as a stream, and its first read throws from inside the stream buffer.
    std::error_code ec;
    // The error code is not inspected: a path whose type cannot be determined goes on to the open,
    // which reports its own failure.
    if (std::filesystem::is_directory(path, ec)) return std::string("is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string("could not be opened (") + std::strerror(errno) + ")";
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return std::string("could not be read");
    }
    // A read that stops on a stream error sets badbit instead of throwing; reaching the end of the
    // file does not count as one.
    if (in.bad()) return std::string("could not be read");
    // Whole numbers past the signed 64-bit range (an IV half, say) are kept exactly, as text.
    auto root = Json::read(text, Json::LargeWholeNumbers::AsText);
    if (!root) return std::string("is not valid JSON");
    if (!root->isDict()) return std::string("is not a JSON object");
    // Only reached with a parsed object, so values_ and path_ change together or not at all.
    values_ = std::move(*root->dict());
    path_ = path;
    return std::nullopt;
}

std::optional<std::string> Config::text(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->second.isText()) return std::nullopt;
    return *it->second.text();
}

std::optional<std::string> Config::nonEmptyText(const std::string& key) const {
    auto value = text(key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> Config::host(const std::string& key) const {
    auto value = nonEmptyText(key);
    if (!value || value->find("://") != std::string::npos || value->front() == '/') return std::nullopt;
    for (unsigned char c : *value) {
        // Any control character, space or DEL refuses the whole host, because it would break the
        // URL the host is pasted into.
        if (c <= ' ' || c == 0x7f) return std::nullopt;
    }
    return value;
}

Value Config::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

void Config::set(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    ++generation_;
    // Setting a none value removes the key, so value() then gives none, as for a key that was
    // never loaded.
    if (value.isNone()) {
        values_.erase(key);
    } else {
        values_[key] = std::move(value);
    }
}

std::uint64_t Config::generation() const {
    // An atomic read without the mutex; a caller compares it with the generation it saved when it
    // derived its value.
    return generation_;
}

std::string Config::webApiBase() const {
    return "http://" + host("webApiHost").value_or("") + "/";
}

std::string Config::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::string Config::loadError() const {
    std::lock_guard lock(mutex_);
    return loadError_;
}

}  // namespace kit
