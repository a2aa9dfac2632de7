#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "kit/foundation/Value.h"

namespace kit {

// The deployment's configuration: web API hosts and every key, id and secret the app must agree on
// with its peers. Nothing of it is compiled in.
//
// Which file: `--config FILE` on the command line, else $OVIDRA_CONFIG, else the default file
// <resources>/config/default.json (sandbox values). A chosen file replaces the defaults as a whole.
// The default file is loaded first, so a missing or broken chosen file, a `--config` without a
// file name or an $OVIDRA_CONFIG set to nothing, leaves the defaults in place, and the load
// reports failure (programs refuse to start on it); every such case is reported in the log.
// Values are secrets: only file names and key names are ever logged.
class Config {
public:
    // Loads from $OVIDRA_CONFIG or the default file on first use unless loadFromArgs() ran first.
    static Config& shared();
    // For a program's start: the shared configuration loaded from its command line, and only from
    // it (shared().loadFromArgs() would read the default file and $OVIDRA_CONFIG's first). Returns
    // whether the chosen file was loaded; loadError() says why not.
    static bool loadSharedFromArgs(int argc, const char* const* argv);
    static std::string defaultPath();

    // Returns whether the chosen file was loaded: false too for a `--config` (or `--config=`)
    // without a file name, and for an empty $OVIDRA_CONFIG when no `--config` is given. Other
    // command-line options are ignored.
    bool loadFromArgs(int argc, const char* const* argv);
    // Replaces every value with those of the file (a JSON object). On failure keeps the values it
    // had, writes the reason to the log and returns false.
    bool load(const std::string& path);

    // Text values; nothing when the key is absent or holds something else.
    std::optional<std::string> text(const std::string& key) const;
    // How an id, a key string or an account is read: a text that is not empty; nothing otherwise.
    std::optional<std::string> nonEmptyText(const std::string& key) const;
    // How a host is read for "http://" + host + "/": a non-empty text (a port or a path may
    // follow the name) without white space and without a scheme of its own; nothing otherwise.
    std::optional<std::string> host(const std::string& key) const;
    // Any value; none when absent. A whole number above the signed 64-bit range is its decimal
    // text (a Double would round it).
    Value value(const std::string& key) const;
    // For tests: change one value in memory.
    void set(const std::string& key, Value value);

    // "http://" + webApiHost + "/", the base every web API path is appended to ("http:///" when
    // the host is missing or malformed, which the start-up check refuses).
    std::string webApiBase() const;
    // The file the current values came from (empty when none could be loaded).
    std::string path() const;
    // Why the last load failed ("FILE is a folder, not a file", "--config needs a file name"),
    // empty after one that succeeded. File names only, never values.
    std::string loadError() const;
    // Changes with every load and set: what is derived from values (a parsed key, say) is kept
    // while the generation it was made in lasts.
    std::uint64_t generation() const;

private:
    Config() = default;
    static Config& instance();                                     // made on first use, not loaded
    std::optional<std::string> loadFile(const std::string& path);  // error text, caller holds mutex_
    bool loadChosen(const std::string& chosen);

    mutable std::mutex mutex_;
    // Written under the mutex, read without it: every signed request asks for both.
    std::atomic<bool> loaded_ = false;
    std::atomic<std::uint64_t> generation_ = 0;
    Value::Dict values_;
    std::string path_;
    std::string loadError_;
};

}  // namespace kit
