#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

class ImageLoader;

// A stored answer to a GET.
struct CachedResponse {
    int status = 0;
    std::string contentType;
    Data body;
};

// The process's shared cache of web answers (the web view's pages), in memory and in files on
// disk, kept by the answers' HTTP caching headers: only a 200 answer to a GET that says how long it
// stays fresh ("Cache-Control: max-age", or "Expires") and forbids nothing ("no-store", "no-cache",
// "Vary: *") is stored, and it is handed out only while fresh. Each layer holds at most its
// capacity in bytes, dropping the oldest first; a capacity of 0 stores nothing in that layer.
// Files are written whole (temporary file, rename) with mode 0600 in a 0700 folder, named by the
// SHA-256 of the address; a file that does not read back as an entry is dropped. Main loop only.
class URLCache {
public:
    static constexpr std::size_t kDefaultMemoryCapacity = 4u * 1024 * 1024;
    static constexpr std::size_t kDefaultDiskCapacity = 32u * 1024 * 1024;

    // The app's cache: "URLCache" under the settings store's data folder, unless setDirectory()
    // chose another.
    static URLCache& shared();

    // A cache of its own on `directory` (no disk layer when empty).
    explicit URLCache(std::string directory = {});
    ~URLCache();
    URLCache(const URLCache&) = delete;
    URLCache& operator=(const URLCache&) = delete;

    void setDirectory(std::string directory);
    const std::string& directory() const;

    std::size_t memoryCapacity() const { return memoryCapacity_; }
    std::size_t diskCapacity() const { return diskCapacity_; }
    // Lowering a capacity drops what no longer fits.
    void setMemoryCapacity(std::size_t bytes);
    void setDiskCapacity(std::size_t bytes);
    std::size_t currentMemoryUsage() const { return memoryUsage_; }
    std::size_t currentDiskUsage() const;

    // The fresh stored answer for `url`, from memory or disk; nothing when there is none or it
    // has gone stale (a stale one is removed).
    std::optional<CachedResponse> cachedResponse(const std::string& url);
    // Stores the answer when its status and headers allow (names in lower case); returns whether
    // it did.
    bool storeResponse(const std::string& url, int status,
                       const std::vector<std::pair<std::string, std::string>>& headers, const Data& body);
    void removeCachedResponse(const std::string& url);
    void removeAllCachedResponses();

    // The loader of the pictures pages show, kept with this cache: its disk cache lives in the
    // cache's "Images" folder (none while the disk capacity is 0), its memory holds at most the
    // memory capacity, and emptying the cache empties it too.
    ImageLoader& imageLoader();

    // How long, in seconds, an answer with these headers stays fresh; nothing when it may not be
    // stored. `now` is the receiving time (seconds since 1970).
    static std::optional<double> freshnessLifetime(const std::vector<std::pair<std::string, std::string>>& headers,
                                                   double now);

    // Wall-clock seconds since 1970; tests give a clock of their own.
    void setClock(std::function<double()> now) { now_ = std::move(now); }

private:
    struct Entry {
        CachedResponse response;
        double expires = 0;
    };
    std::string fileFor(const std::string& url) const;
    std::optional<Entry> readFile(const std::string& path) const;
    void keepInMemory(const std::string& url, Entry entry);
    void forgetInMemory(const std::string& url);
    void trimMemory();
    void trimDisk() const;

    std::string directory_;
    bool directoryFromSettings_ = false;
    std::size_t memoryCapacity_ = kDefaultMemoryCapacity;
    std::size_t diskCapacity_ = kDefaultDiskCapacity;
    std::map<std::string, std::pair<Entry, std::list<std::string>::iterator>> memory_;
    std::list<std::string> order_;  // oldest first
    std::size_t memoryUsage_ = 0;
    std::function<double()> now_;
    std::unique_ptr<ImageLoader> images_;
};

}  // namespace kit
