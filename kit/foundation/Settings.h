#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "kit/foundation/Value.h"

namespace kit {

// The user-defaults store: everything the app remembers between runs, under fixed keys.
//
// Values are texts, data, numbers, arrays and dicts (kit::Value). Keys are case-sensitive. Storing
// none or null removes the key, so removal and absence are the same to every reader.
//
// Every change is written through at once to <folder>/settings.json (write a temporary file of a
// name of its own, fsync, rename over the old one, fsync the folder; mode 0600, in a folder created
// 0700), so a crash at any moment leaves either the previous or the new state on disk, never a torn
// file. The store does not lock: one process writes a data folder (the app holds a DataFolder). A file that cannot
// be read back (not JSON, unexpected shape) is kept aside as settings.json.damaged-<time> and
// reported in the log; the store then starts empty. Stored values never reach the log.
//
// Meant for the main thread; the calls are locked, so a stray read from another thread is safe.
class Settings {
public:
    // The app's store. Opens the default folder on first use unless openStandard() chose one.
    static Settings& standard();
    // Points the app's store at a data folder (the app at start-up, the simulator per test) and
    // loads it; no other folder is opened before it. References to standard() stay valid.
    static Settings& openStandard(const std::string& folderPath);
    // $OVIDRA_DATA, else ~/.local/share/ovidra.
    static std::string defaultFolder();

    // A store on its own folder (tests, tools). Creates the folder.
    explicit Settings(const std::string& folderPath);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    std::optional<Value> get(const std::string& key) const;
    bool has(const std::string& key) const;
    // Text values, and numbers as their decimal text (as the platform store hands them out).
    std::optional<std::string> text(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<Value::Array> array(const std::string& key) const;

    void set(const std::string& key, Value value);
    void remove(const std::string& key);
    // Saves now. Every change is already written through; this retries a save that failed
    // (full disk, say) and tells whether the file now holds the current state.
    bool synchronize();

    const std::string& folderPath() const { return folder_; }
    std::string filePath() const;
    // How many times the file was written since the folder was opened.
    int fileWrites() const;

    // Holds the app store's writes while it lives (the launch: the delegate and the first screens
    // set and clear their run flags): changes go to memory, and when the last batch ends the file
    // is written once, durably as ever, if it no longer says what the store holds. Nothing opens a
    // folder for it: a batch while no folder is open waits for the one that will be.
    class WriteBatch {
    public:
        WriteBatch();
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;
    };

private:
    Settings() = default;
    // The app's store, opened or not.
    static Settings& instance();
    void open(const std::string& folderPath);  // caller holds mutex_
    // Writes the file now, or later when a batch holds the writes (caller holds mutex_).
    void changed();
    void load();
    void setAsideDamaged(const std::string& reason);
    void removeAbandonedTemporaries();
    bool save();

    mutable std::mutex mutex_;
    std::string folder_;
    Value::Dict values_;
    Value::Dict stored_;  // what the file holds
    bool dirty_ = false;
    int batches_ = 0;
    int fileWrites_ = 0;
};

}  // namespace kit
