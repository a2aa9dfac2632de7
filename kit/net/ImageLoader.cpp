#include "kit/net/ImageLoader.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

#include "kit/crypto/Digest.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/net/Curl.h"
#include "kit/net/HttpRequest.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

bool isHttpUrl(const std::string& url) {
    std::string head;
    for (char c : url.substr(0, 8))
        head.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// The cache file of an address: its SHA-256 in hex, so no part of the address reaches a path.
std::string cacheFileName(const std::string& url) {
    return Digest::sha256Hex(url);
}

std::optional<Data> readFile(const fs::path& path, std::size_t maxBytes) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || size == 0 || size > maxBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    Data bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return bytes;
}

// Write-then-rename, so a reader never sees half a file and two writers never mix theirs; the
// file is private from its first byte. The cache folder is made inside a folder that is there,
// never together with it: a picture decoded after its app's data folder was removed (a run that
// ended) must not bring that folder back.
void writeFile(const fs::path& dir, const std::string& name, const Data& bytes) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    (void)Files::writePrivate((dir / name).string(),
                              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::size_t collectCapped(char* bytes, std::size_t size, std::size_t count, void* into) {
    auto& data = *static_cast<Data*>(into);
    const std::size_t n = size * count;
    if (data.size() + n > ImageLoader::kDefaultMaxDownloadBytes) return 0;  // ends the transfer
    data.insert(data.end(), bytes, bytes + n);
    return n;
}

// A read gives up when nobody wants it any more: its operation queue went (the screen that asked
// for it is gone) or the app is ending, whose end waits for the reads under way; a peer that never
// answers would otherwise hold a thread, or the end, for the whole time-out.
int abandoned(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return OperationQueue::isCancelled() || BackgroundQueue::isStopping() ? 1 : 0;
}

}  // namespace

std::optional<Bitmap> ImageLoader::pictureAt(const std::string& url) {
    if (!isHttpUrl(url)) return std::nullopt;
    const auto& loaded = Curl::load();
    if (!loaded) return std::nullopt;
    const Curl* c = *loaded;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(c->curl_easy_init(), c->curl_easy_cleanup);
    if (!curl) return std::nullopt;
    Data body;
    c->curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    c->curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    c->curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c->curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    c->curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collectCapped);
    c->curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    c->curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    c->curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(kDownloadTimeOutSeconds));
    c->curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    c->curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    c->curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, abandoned);
    const CURLcode code = c->curl_easy_perform(curl.get());
    long status = 0;
    c->curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status < 200 || status >= 300) return std::nullopt;
    return ImageCodec::decode(body, kDefaultMaxPixels);
}

struct ImageLoader::State : std::enable_shared_from_this<State> {
    struct Cached {
        std::shared_ptr<const Bitmap> image;
        std::shared_ptr<const Data> bytes;
        std::size_t cost = 0;
    };
    struct Waiter {
        std::string url;
        Completion done;
        bool keepInMemory = true;
    };
    struct Job {
        std::uint64_t id = 0;
        std::shared_ptr<HttpRequest> request;
    };

    std::string directory;
    bool directoryFromSettings = false;
    std::size_t maxDownloadBytes = kDefaultMaxDownloadBytes;
    long maxPixels = kDefaultMaxPixels;
    std::size_t memoryCapacity = kDefaultMemoryCapacity;

    std::list<std::pair<std::string, Cached>> recent;  // most recently used first
    std::unordered_map<std::string, std::list<std::pair<std::string, Cached>>::iterator> byUrl;
    std::size_t memoryUsed = 0;

    std::map<const void*, Waiter> waiters;
    std::map<std::string, Job> jobs;
    std::uint64_t nextJob = 1;
    // Downloads start in the order the addresses were asked for (by job id): one waits here while
    // kMaxDownloads run, or while an address asked for before it is still being looked up on disk.
    std::map<std::uint64_t, std::string> queued;
    std::set<std::uint64_t> reading;
    int downloading = 0;

    std::string currentDirectory() const {
        if (directoryFromSettings) return Settings::standard().folderPath() + "/ImageCache";
        return directory;
    }

    const Cached* fromMemory(const std::string& url) {
        auto it = byUrl.find(url);
        if (it == byUrl.end()) return nullptr;
        recent.splice(recent.begin(), recent, it->second);
        return &it->second->second;
    }

    void remember(const std::string& url, std::shared_ptr<const Bitmap> image,
                  std::shared_ptr<const Data> bytes) {
        std::size_t cost = image->rgba.size() + bytes->size();
        if (cost > memoryCapacity || !keptInMemory(url)) return;
        if (auto it = byUrl.find(url); it != byUrl.end()) forget(it->second);
        recent.emplace_front(url, Cached{std::move(image), std::move(bytes), cost});
        byUrl[url] = recent.begin();
        memoryUsed += cost;
        while (memoryUsed > memoryCapacity && !recent.empty()) forget(std::prev(recent.end()));
    }

    void forget(std::list<std::pair<std::string, Cached>>::iterator it) {
        memoryUsed -= it->second.cost;
        byUrl.erase(it->first);
        recent.erase(it);
    }

    // Kept unless every target waiting for it asked for it not to be (one whose targets all
    // withdrew fills the memory for later, as before).
    bool keptInMemory(const std::string& url) const {
        bool waited = false;
        for (const auto& [target, waiter] : waiters) {
            if (waiter.url != url) continue;
            if (waiter.keepInMemory) return true;
            waited = true;
        }
        return !waited;
    }

    bool hasWaiters(const std::string& url) const {
        for (const auto& [target, waiter] : waiters) {
            if (waiter.url == url) return true;
        }
        return false;
    }

    bool isCurrent(const std::string& url, std::uint64_t id) const {
        auto it = jobs.find(url);
        return it != jobs.end() && it->second.id == id;
    }

    void finish(const std::string& url, std::uint64_t id, std::shared_ptr<const Bitmap> image,
                std::shared_ptr<const Data> bytes) {
        if (!isCurrent(url, id)) return;
        jobs.erase(url);
        std::vector<Completion> callbacks;
        for (auto it = waiters.begin(); it != waiters.end();) {
            if (it->second.url == url) {
                callbacks.push_back(std::move(it->second.done));
                it = waiters.erase(it);
            } else {
                ++it;
            }
        }
        static const Data kEmpty;
        auto keep = shared_from_this();  // a completion may destroy the loader
        for (auto& done : callbacks) {
            if (done) done(image, bytes ? *bytes : kEmpty);
        }
    }

    void fail(const std::string& url, std::uint64_t id) { finish(url, id, nullptr, nullptr); }

    void fetch(const std::string& url) {
        if (jobs.count(url)) return;  // already on its way; the new waiter is served with the others
        std::uint64_t id = nextJob++;
        jobs[url] = Job{id, nullptr};
        std::weak_ptr<State> weak = weak_from_this();
        if (!isHttpUrl(url)) {
            MainQueue::async([weak, url, id] {
                if (auto self = weak.lock()) self->fail(url, id);
            });
            return;
        }
        std::string dir = currentDirectory();
        if (dir.empty()) {
            download(url, id);
            return;
        }
        reading.insert(id);
        auto read = [weak, url, id, dir, maxBytes = maxDownloadBytes, maxPixels = maxPixels] {
            fs::path path = fs::path(dir) / cacheFileName(url);
            std::optional<Bitmap> image;
            auto bytes = readFile(path, maxBytes);
            if (bytes) image = ImageCodec::decode(*bytes, maxPixels);
            if (bytes && !image) {
                std::error_code ec;
                fs::remove(path, ec);  // damaged: fetch it again
            }
            MainQueue::async([weak, url, id, image = std::move(image), bytes = std::move(bytes)]() mutable {
                auto self = weak.lock();
                if (!self) return;
                self->reading.erase(id);
                if (image) {
                    auto shared = std::make_shared<const Bitmap>(std::move(*image));
                    auto data = std::make_shared<const Data>(std::move(*bytes));
                    self->remember(url, shared, data);
                    self->finish(url, id, shared, data);
                } else if (self->isCurrent(url, id)) {
                    self->download(url, id);
                }
                self->startDownloads();
            });
        };
        try {
            BackgroundQueue::async(std::move(read));
        } catch (const std::system_error&) {
            // No worker to read or decode on: the picture cannot be had.
            MainQueue::async([weak, url, id] {
                auto self = weak.lock();
                if (!self) return;
                self->reading.erase(id);
                self->fail(url, id);
                self->startDownloads();
            });
        }
    }

    void download(const std::string& url, std::uint64_t id) {
        if (!hasWaiters(url)) {
            jobs.erase(url);
            return;
        }
        queued.emplace(id, url);
        startDownloads();
    }

    void startDownloads() {
        while (downloading < kMaxDownloads && !queued.empty()) {
            auto next = queued.begin();
            if (!reading.empty() && *reading.begin() < next->first) return;
            const std::uint64_t id = next->first;
            const std::string url = std::move(next->second);
            queued.erase(next);
            if (!isCurrent(url, id)) continue;
            if (!hasWaiters(url)) {
                jobs.erase(url);
                continue;
            }
            start(url, id);
        }
    }

    void start(const std::string& url, std::uint64_t id) {
        ++downloading;
        auto request = HttpRequest::create(url);
        request->setTimeOutSeconds(kDownloadTimeOutSeconds);
        request->setMaxResponseBytes(maxDownloadBytes);
        std::weak_ptr<State> weak = weak_from_this();
        request->setCompletion(
            [weak, url, id](HttpRequest& r) {
                auto self = weak.lock();
                if (!self) return;
                self->downloadEnded(url, id);
                if (r.responseStatus() < 200 || r.responseStatus() > 299 || r.responseData().empty()) {
                    self->fail(url, id);
                    return;
                }
                self->decodeDownloaded(url, id, r.responseData());
            },
            [weak, url, id](HttpRequest&) {
                auto self = weak.lock();
                if (!self) return;
                self->downloadEnded(url, id);
                self->fail(url, id);
            });
        jobs[url].request = request;
        request->startAsynchronous();
    }

    // The request of (url, id) has answered: it no longer counts as running, and a withdrawal while
    // its picture is decoded must not count it off a second time.
    void downloadEnded(const std::string& url, std::uint64_t id) {
        if (auto job = jobs.find(url); job != jobs.end() && job->second.id == id) job->second.request.reset();
        downloadEnded();
    }
    void downloadEnded() {
        --downloading;
        startDownloads();
    }

    void decodeDownloaded(const std::string& url, std::uint64_t id, Data bytes) {
        std::weak_ptr<State> weak = weak_from_this();
        // The disk copy is written before the picture is handed over, so whoever sees the picture
        // can count on the copy (and a crash right after loses nothing but this one picture).
        auto decode = [weak, url, id, bytes = std::move(bytes), maxPixels = maxPixels,
                       dir = currentDirectory()]() mutable {
            auto image = ImageCodec::decode(bytes, maxPixels);
            if (image && !dir.empty()) writeFile(dir, cacheFileName(url), bytes);
            MainQueue::async([weak, url, id, image = std::move(image), bytes = std::move(bytes)]() mutable {
                auto self = weak.lock();
                if (!self) return;
                if (!image) {
                    self->fail(url, id);
                    return;
                }
                auto shared = std::make_shared<const Bitmap>(std::move(*image));
                auto data = std::make_shared<const Data>(std::move(bytes));
                self->remember(url, shared, data);
                self->finish(url, id, shared, data);
            });
        };
        try {
            BackgroundQueue::async(std::move(decode));
        } catch (const std::system_error&) {
            fail(url, id);  // no worker to decode it on
        }
    }

    void withdraw(const void* target) {
        auto it = waiters.find(target);
        if (it == waiters.end()) return;
        std::string url = it->second.url;
        waiters.erase(it);
        if (hasWaiters(url)) return;
        // Nobody waits for this address any more: stop its download. A disk read already under
        // way just fills the memory cache when it comes back.
        auto job = jobs.find(url);
        if (job == jobs.end()) return;
        const auto request = job->second.request;
        queued.erase(job->second.id);
        jobs.erase(job);
        if (request) {
            request->clearDelegatesAndCancel();
            downloadEnded();
        }
    }
};

ImageLoader& ImageLoader::shared() {
    static ImageLoader* loader = [] {
        auto* l = new ImageLoader();
        l->state_->directoryFromSettings = true;
        return l;
    }();
    return *loader;
}

ImageLoader::ImageLoader(std::string cacheDirectory) : state_(std::make_shared<State>()) {
    state_->directory = std::move(cacheDirectory);
}

ImageLoader::~ImageLoader() {
    cancelAll();
}

void ImageLoader::setCacheDirectory(std::string path) {
    state_->directory = std::move(path);
    state_->directoryFromSettings = false;
}

std::string ImageLoader::cacheDirectory() const {
    return state_->currentDirectory();
}

void ImageLoader::setMaxDownloadBytes(std::size_t bytes) {
    state_->maxDownloadBytes = bytes;
}

void ImageLoader::setMaxPixels(long pixels) {
    state_->maxPixels = pixels;
}

void ImageLoader::setMemoryCapacity(std::size_t bytes) {
    state_->memoryCapacity = bytes;
    while (state_->memoryUsed > bytes && !state_->recent.empty())
        state_->forget(std::prev(state_->recent.end()));
}

void ImageLoader::load(const void* target, const std::string& url, Completion done, bool keepInMemory) {
    state_->withdraw(target);
    if (const auto* cached = state_->fromMemory(url)) {
        auto image = cached->image;
        auto bytes = cached->bytes;
        if (done) done(image, *bytes);
        return;
    }
    state_->waiters[target] = State::Waiter{url, std::move(done), keepInMemory};
    state_->fetch(url);
}

void ImageLoader::cancel(const void* target) {
    state_->withdraw(target);
}

void ImageLoader::cancelAll() {
    for (auto& [url, job] : state_->jobs) {
        if (job.request) job.request->clearDelegatesAndCancel();
    }
    state_->jobs.clear();
    state_->waiters.clear();
    state_->queued.clear();
    state_->reading.clear();
    state_->downloading = 0;
}

void ImageLoader::clearMemory() {
    state_->recent.clear();
    state_->byUrl.clear();
    state_->memoryUsed = 0;
}

}  // namespace kit
