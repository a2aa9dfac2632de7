#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Value.h"

namespace kit {

// Downloads pictures by address for the views that show them (list cells, banners), with a memory
// cache and a disk cache keyed by the address.
//
// The caller shows its placeholder first, then calls load(); the result comes back on the main loop
// (a picture already in memory comes back at once, inside load()). Downloading, reading the disk
// cache and decoding happen off the main loop. Each target (the view, by address) waits for at most
// one picture: a later load() for the same target supersedes the earlier one, whose completion then
// never runs, and cancel() withdraws it. At most kMaxDownloads downloads run at once; the others
// start in the order they were asked for, so a screen that asks for what the user looks at first
// gets it first, and one withdrawn before its turn never goes out. Only http and https addresses
// are fetched; answers above the size cap, non-2xx answers and anything that does not decode as
// PNG or JPEG end with no picture. Main loop only.
class ImageLoader {
public:
    // image: the decoded picture, or null on failure; bytes: the file as downloaded (empty on failure).
    using Completion = std::function<void(std::shared_ptr<const Bitmap> image, const Data& bytes)>;

    static constexpr std::size_t kDefaultMaxDownloadBytes = 8u * 1024 * 1024;
    static constexpr long kDefaultMaxPixels = 16L * 1000 * 1000;
    static constexpr std::size_t kDefaultMemoryCapacity = 48u * 1024 * 1024;
    static constexpr double kDownloadTimeOutSeconds = 30;
    // Opening a screenful of connections at once overflows a small server's queue of connections
    // waiting to be accepted (the HTTP library's default holds 5), and each connection turned away
    // costs a second, then three, then seven, before the system tries it again.
    static constexpr int kMaxDownloads = 4;

    // The app's loader. Its disk cache lives in "ImageCache" under the settings store's data
    // folder unless setCacheDirectory() chose another.
    static ImageLoader& shared();

    // A loader of its own; disk caching in `cacheDirectory` (created 0700), none when empty.
    explicit ImageLoader(std::string cacheDirectory = {});
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    void setCacheDirectory(std::string path);
    std::string cacheDirectory() const;
    void setMaxDownloadBytes(std::size_t bytes);
    void setMaxPixels(long pixels);
    void setMemoryCapacity(std::size_t bytes);

    // `keepInMemory` false: the picture is not kept in the memory cache for later loads (the disk
    // cache still serves them), for a caller that keeps what it shows itself (a map's tiles); one
    // already in memory still comes back at once.
    void load(const void* target, const std::string& url, Completion done, bool keepInMemory = true);
    // The picture at an http(s) address, read whole on the calling thread (an operation queue's,
    // never the main loop's), with the default caps and time-out and no cache. Nothing when the
    // address is not http(s), the answer is not 2xx or is over the cap, or it does not decode, and
    // when the read is given up: its operation queue went, or the app is ending.
    static std::optional<Bitmap> pictureAt(const std::string& url);
    void cancel(const void* target);
    void clearMemory();
    // Withdraws every target and stops every download, forgetting what is on its way. For a loop
    // that drops its pending tasks (a test's fresh loop): answers it dropped would otherwise leave
    // their downloads counted as running, and the next ones would wait for them for ever.
    void cancelAll();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kit
