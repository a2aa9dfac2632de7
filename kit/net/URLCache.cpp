/*
 * Stores and serves cached web answers in two layers: a map in memory with an insertion-order list
 * for eviction, and one file per address under directory(). storeResponse() gets a lifetime from
 * freshnessLifetime(), turns it into an absolute expiry, writes the file, trims the disk, then
 * keeps a copy in memory. cachedResponse() checks memory first, then disk; a fresh file read from
 * disk is put back into memory. memoryUsage_ always equals the summed body sizes of memory_
 * because only keepInMemory() and forgetInMemory() change it, and both keep memory_ and order_ in
 * step.
 */
#include "kit/net/URLCache.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Settings.h"
#include "kit/net/ImageLoader.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names are compared exactly, so callers must pass lower-case field names. The first match wins,
// and an absent header gives "", which callers cannot tell apart from an empty value.
std::string header(const std::vector<std::pair<std::string, std::string>>& headers, const char* name) {
    for (const auto& [field, value] : headers) {
        if (field == name) return value;
    }
    return {};
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); nothing for any other form.
std::optional<double> httpDate(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // The format must use up the whole text; "GMT" followed by anything else fails. timegm reads
    // the fields as UTC.
    if (!end || *end != '\0') return std::nullopt;
    return static_cast<double>(timegm(&tm));
}

// The value of directive `name` in a Cache-Control list: nothing when absent, "" when it has none.
std::optional<std::string> directive(const std::string& cacheControl, const std::string& name) {
    std::size_t pos = 0;
    // The loop runs while pos <= size so the item after the last comma is still examined. Example:
    // looking for max-age in "no-cache, max-age=60", the first item does not match, the second
    // trims to "max-age=60", and "60" is returned.
    while (pos <= cacheControl.size()) {
        std::size_t comma = cacheControl.find(',', pos);
        if (comma == std::string::npos) comma = cacheControl.size();
        std::string item = cacheControl.substr(pos, comma - pos);
        pos = comma + 1;
        auto first = item.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
        auto eq = item.find('=');
        // When there is no '=', eq is npos and the whole item is compared as the name.
        if (lowered(item.substr(0, eq)) != name) continue;
        if (eq == std::string::npos) return std::string();
        std::string value = item.substr(eq + 1);
        // A quoted value such as max-age="60" yields 60 without the quotes.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

}  // namespace

URLCache& URLCache::shared() {
    // The cache is allocated once and never deleted, so it lasts until the process exits. It takes
    // its folder from the settings store each time directory() is called.
    static URLCache* cache = [] {
        auto* c = new URLCache;
        c->directoryFromSettings_ = true;
        return c;
    }();
    return *cache;
}

URLCache::URLCache(std::string directory) : directory_(std::move(directory)) {}

URLCache::~URLCache() = default;

ImageLoader& URLCache::imageLoader() {
    if (!images_) images_ = std::make_unique<ImageLoader>();
    const std::string& dir = directory();
    // The loader's folder and capacity are set again on every call, so later changes to this cache
    // take effect the next time the loader is fetched.
    images_->setCacheDirectory(dir.empty() || diskCapacity_ == 0 ? std::string() : dir + "/Images");
    images_->setMemoryCapacity(memoryCapacity_);
    return *images_;
}

void URLCache::setDirectory(std::string directory) {
    directory_ = std::move(directory);
    directoryFromSettings_ = false;
}

const std::string& URLCache::directory() const {
    if (directoryFromSettings_) {
        // This string is rebuilt on each call. The returned reference stays valid only until the
        // next call on the same thread.
        static thread_local std::string fromSettings;
        fromSettings = Settings::standard().folderPath() + "/URLCache";
        return fromSettings;
    }
    return directory_;
}

void URLCache::setMemoryCapacity(std::size_t bytes) {
    memoryCapacity_ = bytes;
    trimMemory();
}

void URLCache::setDiskCapacity(std::size_t bytes) {
    diskCapacity_ = bytes;
    trimDisk();
}

std::optional<double> URLCache::freshnessLifetime(const std::vector<std::pair<std::string, std::string>>& headers,
                                                  double now) {
    std::string cacheControl = header(headers, "cache-control");
    // A directive is enough even without a value.
    if (directive(cacheControl, "no-store") || directive(cacheControl, "no-cache")) return std::nullopt;
    if (lowered(header(headers, "pragma")).find("no-cache") != std::string::npos) return std::nullopt;
    if (header(headers, "vary").find('*') != std::string::npos) return std::nullopt;
    double lifetime = 0;
    if (auto maxAge = directive(cacheControl, "max-age")) {
        // Anything but plain digits makes the answer unstorable. More than nine digits is capped
        // at 1e9 seconds rather than parsed.
        if (maxAge->empty() || !std::all_of(maxAge->begin(), maxAge->end(), ::isdigit)) return std::nullopt;
        lifetime = maxAge->size() > 9 ? 1e9 : std::stod(*maxAge);
    } else if (auto expires = httpDate(header(headers, "expires"))) {
        // Expires is measured from the answer's own Date when that parses. Example: Date 08:49:37
        // and Expires 09:49:37 on the same day give 3600.
        double date = httpDate(header(headers, "date")).value_or(now);
        lifetime = *expires - date;
    } else {
        return std::nullopt;
    }
    // "max-age=0", or an Expires at or before Date, ends here as not storable.
    if (lifetime <= 0) return std::nullopt;
    return lifetime;
}

std::string URLCache::fileFor(const std::string& url) const {
    const std::string& dir = directory();
    if (dir.empty()) return {};
    // The same address always maps to the same file, and no characters from the address reach the
    // path.
    return dir + "/" + Digest::sha256Hex(url);
}

std::optional<URLCache::Entry> URLCache::readFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string meta;
    // The first line holds the JSON metadata, capped at 64 KiB. Every byte after it is the body.
    if (!std::getline(in, meta) || meta.size() > 64 * 1024) return std::nullopt;
    auto value = Json::read(meta);
    if (!value || !value->isDict()) return std::nullopt;
    Data body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto& dict = *value;
    // A body whose size differs from the recorded length, such as a cut-short file, is rejected.
    // cachedResponse() then deletes it.
    if (!dict["expires"].isNumber() || !dict["status"].isNumber() ||
        static_cast<double>(body.size()) != dict["length"].doubleValue())
        return std::nullopt;
    Entry entry;
    entry.response.status = static_cast<int>(dict["status"].intValue());
    entry.response.contentType = dict["type"].textOr();
    entry.response.body = std::move(body);
    entry.expires = dict["expires"].doubleValue();
    return entry;
}

std::optional<CachedResponse> URLCache::cachedResponse(const std::string& url) {
    double now = now_ ? now_()
                      : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (auto it = memory_.find(url); it != memory_.end()) {
        // A hit does not move the address in order_, so eviction follows insertion order, not use.
        // A stale memory entry also takes its file with it, through removeCachedResponse().
        if (it->second.first.expires > now) return it->second.first.response;
        removeCachedResponse(url);
        return std::nullopt;
    }
    std::string path = fileFor(url);
    // A disk capacity of 0 turns off disk reads even when files remain.
    if (path.empty() || diskCapacity_ == 0) return std::nullopt;
    auto entry = readFile(path);
    std::error_code ec;
    if (!entry || entry->expires <= now) {
        fs::remove(path, ec);
        return std::nullopt;
    }
    CachedResponse response = entry->response;
    // keepInMemory() leaves out bodies too large for memory, so the result is returned from the
    // copy made just before.
    keepInMemory(url, std::move(*entry));
    return response;
}

bool URLCache::storeResponse(const std::string& url, int status,
                             const std::vector<std::pair<std::string, std::string>>& headers, const Data& body) {
    if (status != 200) return false;
    double now = now_ ? now_()
                      : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto lifetime = freshnessLifetime(headers, now);
    if (!lifetime) {
        // An answer that may not be stored also removes any earlier stored copy, so an older
        // version is not served afterwards.
        removeCachedResponse(url);
        return false;
    }
    Entry entry;
    entry.response.status = status;
    entry.response.contentType = header(headers, "content-type");
    entry.response.body = body;
    entry.expires = now + *lifetime;
    bool stored = false;
    std::string path = fileFor(url);
    // The comparison is strict: a body must be smaller than the capacity, so a capacity of 0 skips
    // the disk.
    if (!path.empty() && body.size() < diskCapacity_) {
        std::error_code ec;
        (void)Files::makePrivateFolders(directory());
        Value meta;
        meta.set("status", Value(static_cast<long long>(status)));
        meta.set("type", Value(entry.response.contentType));
        meta.set("expires", Value(entry.expires));
        meta.set("length", Value(static_cast<long long>(body.size())));
        (void)Files::writePrivate(path, Json::write(meta) + "\n" + std::string(body.begin(), body.end()));
        trimDisk();
        // trimDisk() may remove files, including the one just written, so the result checks that
        // the file still exists.
        stored = fs::exists(path, ec);
    }
    if (body.size() < memoryCapacity_) {
        keepInMemory(url, std::move(entry));
        stored = true;
    }
    return stored;
}

void URLCache::keepInMemory(const std::string& url, Entry entry) {
    // Forgetting first keeps memoryUsage_ from counting a replaced entry twice. An entry that is
    // too large still drops the older copy.
    forgetInMemory(url);
    if (entry.response.body.size() >= memoryCapacity_) return;
    memoryUsage_ += entry.response.body.size();
    order_.push_back(url);
    memory_.emplace(url, std::make_pair(std::move(entry), std::prev(order_.end())));
    trimMemory();
}

void URLCache::forgetInMemory(const std::string& url) {
    auto it = memory_.find(url);
    if (it == memory_.end()) return;
    memoryUsage_ -= it->second.first.response.body.size();
    order_.erase(it->second.second);
    memory_.erase(it);
}

void URLCache::trimMemory() {
    // With a capacity of 0, every entry goes. Otherwise entries are dropped from the front of
    // order_, the earliest inserted, until usage fits.
    while (memoryUsage_ > memoryCapacity_ || (memoryCapacity_ == 0 && !order_.empty())) {
        forgetInMemory(order_.front());
    }
}

std::size_t URLCache::currentDiskUsage() const {
    const std::string& dir = directory();
    std::error_code ec;
    std::size_t total = 0;
    if (dir.empty() || !fs::is_directory(dir, ec)) return 0;
    // The error_code overloads end iteration quietly on a filesystem error instead of throwing, so
    // the total may undercount.
    for (const auto& file : fs::directory_iterator(dir, ec)) {
        if (file.is_regular_file(ec)) total += static_cast<std::size_t>(file.file_size(ec));
    }
    return total;
}

void URLCache::trimDisk() const {
    const std::string& dir = directory();
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return;
    std::vector<std::pair<fs::file_time_type, fs::directory_entry>> files;
    std::size_t total = 0;
    for (const auto& file : fs::directory_iterator(dir, ec)) {
        if (!file.is_regular_file(ec)) continue;
        files.emplace_back(file.last_write_time(ec), file);
        total += static_cast<std::size_t>(file.file_size(ec));
    }
    if (total <= diskCapacity_) return;
    // Sorting by last write time, earliest first, makes the loop delete the oldest files first.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [time, file] : files) {
        // Example: capacity 100 and files of 60, 50 and 40 bytes, oldest first. The total is 150,
        // so the 60-byte file goes, leaving 90, and the loop stops. With capacity 0 the loop never
        // stops early and every file goes.
        if (total <= diskCapacity_ && diskCapacity_ > 0) break;
        // A size that fails to read comes back as the largest value, and min keeps the subtraction
        // from wrapping below zero.
        total -= std::min(total, static_cast<std::size_t>(file.file_size(ec)));
        fs::remove(file.path(), ec);
    }
}

void URLCache::removeCachedResponse(const std::string& url) {
    forgetInMemory(url);
    std::string path = fileFor(url);
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
}

void URLCache::removeAllCachedResponses() {
    while (!order_.empty()) forgetInMemory(order_.front());
    // Only the loader's memory needs clearing here. Its disk cache sits in the "Images" subfolder,
    // which the loop below removes.
    if (images_) images_->clearMemory();
    const std::string& dir = directory();
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return;
    // remove_all also deletes subfolders, so the "Images" folder goes too.
    for (const auto& file : fs::directory_iterator(dir, ec)) fs::remove_all(file.path(), ec);
}

}  // namespace kit
