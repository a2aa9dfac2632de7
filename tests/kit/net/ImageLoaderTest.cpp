/*
 * Tests ImageLoader against a real HTTP server in the test process. SetUp makes a temporary
 * directory and serves encoded pictures and failing answers, and each load reports into a Result
 * through a completion while the test runs the main RunLoop until that completion has been called.
 * Server hit counts show whether a picture came from the network, from memory or from the disk
 * cache. "/hang" addresses hold downloads open, so cancelling, superseding, destroying the loader
 * and the download limit can be watched mid-flight. Tests that change process-wide state run in a
 * fresh child and report through its exit code.
 */
#include "kit/net/ImageLoader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kit/foundation/RunLoop.h"
#include "kit/net/HttpSession.h"

#include "kit/net/TestHttpServer.h"
#include "support/FreshProcess.h"
#include "support/RefuseThreads.h"
#include "support/SilentHost.h"

using kit::Bitmap;
using kit::Data;
using kit::ImageLoader;
using kit::RunLoop;
using testing_net::TestHttpServer;
namespace fs = std::filesystem;

namespace {

// What one completion delivered; calls counts the invocations, so a test can tell "never called"
// from "called once" and see whether the call came inside load() itself.
struct Result {
    std::shared_ptr<const Bitmap> image;
    Data bytes;
    int calls = 0;
};

// The completion captures result by reference, so the Result must stay alive until the completion
// has run or been withdrawn by cancel or by destroying the loader.
ImageLoader::Completion into(Result& result) {
    return [&result](std::shared_ptr<const Bitmap> image, const Data& bytes) {
        result.image = std::move(image);
        result.bytes = bytes;
        ++result.calls;
    };
}

// Every pixel becomes red 200, green and blue 0 and alpha 255, so a decoded first byte of 200
// proves the decode. For example, 3x2 gives 3*2*4 = 24 bytes.
Bitmap picture(int width, int height) {
    Bitmap b;
    b.width = width;
    b.height = height;
    // The width is widened to size_t before multiplying, so the product is computed in size_t
    // rather than int.
    b.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 0; i < b.rgba.size(); i += 4) {
        b.rgba[i] = 200;
        b.rgba[i + 3] = 255;
    }
    return b;
}

// Copies the raw bytes into a string, because httplib's set_content takes the body as text.
std::string asText(const Data& d) {
    return std::string(d.begin(), d.end());
}

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/ovidra-imageloader-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        cacheDir = root / "cache";
        // Dereferencing assumes both encodings succeed. The bytes are kept so tests can compare
        // what a completion hands back with what was served.
        png = *kit::ImageCodec::encodePng(picture(3, 2));
        jpeg = *kit::ImageCodec::encodeJpeg(picture(16, 8), 0.8);
        // Registers a GET handler that records the request, so hits() counts it, and answers with
        // the given status and type. The body is a function called on each request, so the
        // handlers read png and jpeg only when asked.
        auto serve = [this](const char* path, std::string type, std::function<std::string()> body,
                            int status = 200) {
            server.server().Get(
                path, [this, type, body, status](const httplib::Request& req, httplib::Response& res) {
                    server.record(req);
                    res.status = status;
                    res.set_content(body(), type.c_str());
                });
        };
        serve("/a.png", "image/png", [this] { return asText(png); });
        serve("/b.jpg", "image/jpeg", [this] { return asText(jpeg); });
        // The first 40 bytes of a valid PNG, served as image/png: the type claims a picture, but
        // decoding must fail.
        serve("/corrupt.png", "image/png", [this] { return asText(png).substr(0, 40); });
        serve("/text", "text/html", [] { return std::string("<html>not a picture</html>"); });
        // A valid PNG body with status 404, so the loader has to reject the answer by its status
        // even though the body would decode.
        serve(
            "/gone.png", "image/png", [this] { return asText(png); }, 404);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Returns 0 when the directory was never made, which is what a memory-only loader leaves
    // behind.
    std::size_t filesIn(const fs::path& dir) {
        std::error_code ec;
        if (!fs::exists(dir, ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    // Runs the main loop until the completion count reaches calls or the limit of 60 runs out. It
    // returns false on a timeout, so the ASSERT fails instead of the test hanging.
    bool waitFor(const Result& r, int calls = 1) {
        return RunLoop::main().runUntil([&] { return r.calls >= calls; }, 60);
    }

    TestHttpServer server;
    fs::path root, cacheDir;
    Data png, jpeg;
};

}  // namespace

// Three loads of one address give one download, one answer from memory and one from disk. A single
// server hit at the end proves that neither later load went out.
TEST_F(ImageLoaderTest, DownloadsOnceThenServesFromMemoryAndDisk) {
    int view1 = 0, view2 = 0;
    Result first, second, third;
    {
        ImageLoader loader(cacheDir.string());
        loader.load(&view1, server.url("/a.png"), into(first));
        EXPECT_EQ(first.calls, 0) << "a download never completes inside load()";
        ASSERT_TRUE(waitFor(first));
        ASSERT_TRUE(first.image);
        EXPECT_EQ(first.image->width, 3);
        EXPECT_EQ(first.image->height, 2);
        EXPECT_EQ(first.image->rgba[0], 200);
        EXPECT_EQ(first.bytes, png);

        loader.load(&view2, server.url("/a.png"), into(second));
        EXPECT_EQ(second.calls, 1) << "a picture in memory comes back at once";
        // The second answer is the very same Bitmap object, so a memory hit reuses the decoded
        // picture instead of decoding it again.
        EXPECT_EQ(second.image, first.image);
        EXPECT_EQ(filesIn(cacheDir), 1u);
    }
    // Checked after the first loader is gone: the cache directory it made keeps owner-only
    // permissions.
    struct stat info {};
    ASSERT_EQ(::stat(cacheDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ImageLoader restarted(cacheDir.string());
    restarted.load(&view1, server.url("/a.png"), into(third));
    ASSERT_TRUE(waitFor(third));
    ASSERT_TRUE(third.image);
    EXPECT_EQ(third.bytes, png);
    // One hit across both loaders: the new loader found the picture in the directory written by
    // the old one.
    EXPECT_EQ(server.hits("/a.png"), 1u);
}

TEST_F(ImageLoaderTest, TargetsWaitingForTheSameAddressShareOneDownload) {
    ImageLoader loader;  // memory only
    int views[3];
    Result results[3];
    // All three loads are made before the loop runs, so the later two find the first download
    // still under way.
    for (int i = 0; i < 3; ++i) loader.load(&views[i], server.url("/b.jpg"), into(results[i]));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return results[0].calls && results[1].calls && results[2].calls; }));
    for (auto& r : results) {
        ASSERT_TRUE(r.image);
        EXPECT_EQ(r.image->width, 16);
        EXPECT_EQ(r.calls, 1);
    }
    EXPECT_EQ(server.hits("/b.jpg"), 1u);
    // A loader made without a directory writes no cache file.
    EXPECT_EQ(filesIn(cacheDir), 0u);
}

TEST_F(ImageLoaderTest, ALaterLoadForTheSameTargetSupersedesTheEarlier) {
    ImageLoader loader(cacheDir.string());
    int cell = 0;
    Result stale, fresh;
    loader.load(&cell, server.url("/hang"), into(stale));
    // Waits until the server's handler is actually blocked, so the second load surely replaces a
    // download that is under way.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == 1; }));
    loader.load(&cell, server.url("/a.png"), into(fresh));  // the cell was reused for another row
    ASSERT_TRUE(waitFor(fresh));
    EXPECT_TRUE(fresh.image);

    // Releasing lets the stale answer arrive. The barrier download and advance(60) give the loop
    // time to deliver it, and stale must still never be called.
    server.release();
    Result barrier;
    int other = 0;
    loader.load(&other, server.url("/b.jpg"), into(barrier));
    ASSERT_TRUE(waitFor(barrier));
    RunLoop::main().advance(60);
    EXPECT_EQ(stale.calls, 0);
    EXPECT_EQ(fresh.calls, 1);
}

TEST_F(ImageLoaderTest, CancelWithdrawsTheTarget) {
    ImageLoader loader(cacheDir.string());
    int cell = 0;
    Result cancelled;
    loader.load(&cell, server.url("/hang"), into(cancelled));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == 1; }));
    loader.cancel(&cell);
    // A second cancel of a target that has nothing pending must do no harm.
    loader.cancel(&cell);
    server.release();

    Result barrier;
    loader.load(&cell, server.url("/a.png"), into(barrier));
    ASSERT_TRUE(waitFor(barrier));
    RunLoop::main().advance(60);
    EXPECT_EQ(cancelled.calls, 0);
}

TEST_F(ImageLoaderTest, FailuresEndWithoutAPictureAndAreNotCached) {
    ImageLoader loader(cacheDir.string());
    // One byte below the PNG's size, so "/a.png" is refused as too large while the smaller
    // failures fail for their own reasons.
    loader.setMaxDownloadBytes(png.size() - 1);
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"not a picture", server.url("/text")},    {"damaged picture", server.url("/corrupt.png")},
        {"error status", server.url("/gone.png")}, {"above the size cap", server.url("/a.png")},
        {"other scheme", "file:///etc/passwd"},    {"no address", ""},
    };
    // Every failure must call the completion exactly once, with no picture and empty bytes,
    // including the cases that never reach the server.
    for (const auto& c : cases) {
        int cell = 0;
        Result result;
        loader.load(&cell, c.url, into(result));
        ASSERT_TRUE(waitFor(result)) << c.name;
        EXPECT_EQ(result.calls, 1) << c.name;
        EXPECT_FALSE(result.image) << c.name;
        EXPECT_TRUE(result.bytes.empty()) << c.name;
    }
    // Lets any pending disk work finish before checking that no failure left a file.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(filesIn(cacheDir), 0u);

    // Nothing was remembered: with the cap lifted, the server is asked again.
    loader.setMaxDownloadBytes(ImageLoader::kDefaultMaxDownloadBytes);
    int cell = 0;
    Result retry;
    loader.load(&cell, server.url("/a.png"), into(retry));
    ASSERT_TRUE(waitFor(retry));
    EXPECT_TRUE(retry.image);
    // Two hits: the refused download and this retry. The failure was not remembered in memory or
    // on disk.
    EXPECT_EQ(server.hits("/a.png"), 2u);
}

TEST_F(ImageLoaderTest, ADamagedDiskCopyIsFetchedAgain) {
    int cell = 0;
    {
        ImageLoader loader(cacheDir.string());
        Result r;
        loader.load(&cell, server.url("/a.png"), into(r));
        ASSERT_TRUE(waitFor(r));
        ASSERT_EQ(filesIn(cacheDir), 1u);
    }
    // Overwrites each cache file with bytes that begin like a PNG but do not decode.
    for (const auto& entry : fs::directory_iterator(cacheDir)) {
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "\x89PNG\r\n\x1a\n garbage";
    }
    ImageLoader loader(cacheDir.string());
    Result r;
    loader.load(&cell, server.url("/a.png"), into(r));
    ASSERT_TRUE(waitFor(r));
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.bytes, png);
    // The second hit shows that the damaged copy was not used and the picture was fetched again.
    EXPECT_EQ(server.hits("/a.png"), 2u);
}

TEST_F(ImageLoaderTest, MemoryCacheStaysWithinItsCapacity) {
    ImageLoader loader;
    // Room for one picture (3x2 RGBA plus the file), not two.
    loader.setMemoryCapacity(png.size() + 3 * 2 * 4 + jpeg.size() / 2);
    int cell = 0;
    Result a, b, again;
    loader.load(&cell, server.url("/a.png"), into(a));
    ASSERT_TRUE(waitFor(a));
    loader.load(&cell, server.url("/b.jpg"), into(b));  // 16x8 does not fit at all
    ASSERT_TRUE(waitFor(b));
    loader.load(&cell, server.url("/a.png"), into(again));
    EXPECT_EQ(again.calls, 1) << "the small picture is still in memory";
    loader.clearMemory();
    Result afterClear;
    loader.load(&cell, server.url("/a.png"), into(afterClear));
    // After clearMemory the same address is no longer answered inside load(); it goes out again,
    // as the second hit shows.
    EXPECT_EQ(afterClear.calls, 0);
    ASSERT_TRUE(waitFor(afterClear));
    EXPECT_EQ(server.hits("/a.png"), 2u);
}

// A caller that keeps its pictures itself (a map's tiles) leaves the memory to others: its
// picture comes from the disk the next time, unless another target waiting for it wanted it kept.
TEST_F(ImageLoaderTest, APictureLoadedNotToBeKeptInMemoryComesFromTheDiskNextTime) {
    ImageLoader loader(cacheDir.string());
    int tile = 0, other = 0, cell = 0;
    Result first, next, shared, kept, fromMemory;
    // The fourth argument false asks the loader not to keep the picture in memory.
    loader.load(&tile, server.url("/a.png"), into(first), false);
    ASSERT_TRUE(waitFor(first));
    ASSERT_TRUE(first.image);
    loader.load(&tile, server.url("/a.png"), into(next), false);
    EXPECT_EQ(next.calls, 0) << "not kept in memory";
    ASSERT_TRUE(waitFor(next));
    EXPECT_TRUE(next.image);
    EXPECT_EQ(server.hits("/a.png"), 1u) << "read from the disk cache";

    // Two targets wait for one address, and only the second asks to keep the picture. The next
    // line's expectation shows the picture is kept for it and served at once even to a load that
    // does not ask.
    loader.load(&other, server.url("/b.jpg"), into(shared), false);
    loader.load(&cell, server.url("/b.jpg"), into(kept));
    ASSERT_TRUE(waitFor(shared));
    ASSERT_TRUE(waitFor(kept));
    loader.load(&cell, server.url("/b.jpg"), into(fromMemory), false);
    EXPECT_EQ(fromMemory.calls, 1) << "kept for the target that wanted it, served at once to all";
}

TEST_F(ImageLoaderTest, ALoaderDestroyedMidDownloadCallsNobody) {
    auto loader = std::make_unique<ImageLoader>(cacheDir.string());
    int cell = 0;
    Result result;
    loader->load(&cell, server.url("/hang"), into(result));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == 1; }));
    // The loader is destroyed while the server holds the download. Its late answer, after release,
    // must reach no completion.
    loader.reset();
    server.release();
    RunLoop::main().advance(60);
    EXPECT_EQ(result.calls, 0);
}

TEST_F(ImageLoaderTest, NoMoreThanTheLimitAtOnceTheRestFollowAndAWithdrawnOneNeverGoesOut) {
    ImageLoader loader;
    const int extra = 3;
    const int total = ImageLoader::kMaxDownloads + extra;
    std::vector<Result> results(total);
    for (int i = 0; i < total; ++i)
        loader.load(&results[i], server.url("/hang?n=" + std::to_string(i)), into(results[i]));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == ImageLoader::kMaxDownloads; }));
    // Running to idle gives any load beyond the limit its chance to go out. The session must still
    // count exactly kMaxDownloads requests in flight.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(kit::HttpSession::shared().requestsInFlight(),
              static_cast<std::size_t>(ImageLoader::kMaxDownloads));

    // The first waiting one is withdrawn; as the running ones end, the others follow.
    loader.cancel(&results[ImageLoader::kMaxDownloads]);
    server.release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        int done = 0;
        for (const auto& r : results) done += r.calls;
        // Every load except the withdrawn one finishes, each with one call.
        return done == total - 1;
    }));
    std::vector<std::string> asked;
    for (const auto& r : server.received()) asked.push_back(r.params.find("n")->second);
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(total - 1));
    // The withdrawn load's number never reached the server.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::to_string(ImageLoader::kMaxDownloads)), 0);
    // The first kMaxDownloads requests are the ones that went out at once. The followers are
    // sorted because their order is not fixed. With total = limit + 3, the expected followers are
    // limit + 1 and limit + 2.
    std::vector<std::string> later(asked.begin() + ImageLoader::kMaxDownloads, asked.end());
    std::vector<std::string> expected;
    for (int i = ImageLoader::kMaxDownloads + 1; i < total; ++i) expected.push_back(std::to_string(i));
    std::sort(later.begin(), later.end());
    EXPECT_EQ(later, expected);
    EXPECT_EQ(results[ImageLoader::kMaxDownloads].calls, 0);
}

// A fresh loop drops the answers of downloads under way: unless the loader forgets them, it counts
// them as running for ever and starts nothing more.
TEST_F(ImageLoaderTest, CancelAllForgetsTheDownloadsUnderWayAndNewLoadsGoStraightOut) {
    ImageLoader loader;
    std::vector<Result> dropped(ImageLoader::kMaxDownloads);
    for (int i = 0; i < ImageLoader::kMaxDownloads; ++i)
        loader.load(&dropped[i], server.url("/hang?n=" + std::to_string(i)), into(dropped[i]));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == ImageLoader::kMaxDownloads; }));
    // Drops all pending downloads while their handlers still block, so the next load must go out
    // even though the server still holds the limit's worth of connections.
    loader.cancelAll();
    RunLoop::main().useVirtualClock();

    Result fresh;  // goes out while the four still hang
    loader.load(&fresh, server.url("/a.png"), into(fresh));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fresh.calls == 1; }));
    EXPECT_TRUE(fresh.image);
    server.release();
    RunLoop::main().runUntilIdle();
    // The released answers of the dropped downloads reach no completion.
    for (const auto& r : dropped) EXPECT_EQ(r.calls, 0);
}

namespace {

// In the child: reads from a host that never answers, on a worker and on operation queues (more
// than a queue runs at once), then the stop at the end of the app. Ends with 0 when the stop came
// back well within the reads' time-out, every read having given up.
[[noreturn]] void stopWhileAPeerNeverAnswers() {
    // A host that takes connections and never answers. Exit code 3 marks a setup failure rather
    // than a failed check.
    testsupport::SilentHost host;
    if (!host.ok()) _exit(3);
    std::atomic<int> reading{0}, gaveUp{0};
    auto read = [&] {
        ++reading;
        if (!ImageLoader::pictureAt(host.url("/door.png"))) ++gaveUp;
    };
    kit::BackgroundQueue::async(read);
    kit::OperationQueue list, detail;
    // The loop adds kMaxConcurrentOperations + 1 reads to list, one more than runs at once.
    // started therefore counts the worker read, the reads list runs at once and the one on detail.
    for (std::size_t i = 0; i <= kit::OperationQueue::kMaxConcurrentOperations; ++i) list.addOperation(read);
    detail.addOperation(read);
    const int started = 1 + static_cast<int>(kit::OperationQueue::kMaxConcurrentOperations) + 1;
    while (reading < started) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    kit::BackgroundQueue::stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Passes only if the stop came back within a third of the read time-out, every started read
    // gave up, and the read left waiting on list never started.
    _exit(seconds < ImageLoader::kDownloadTimeOutSeconds / 3 && gaveUp == started && reading == started ? 0
                                                                                                        : 1);
}

}  // namespace

// A screen that goes (a venue list replaced by the next query's) leaves no read of its photos
// behind: a read under way on its queue gives up, well before its time-out.
TEST(ImageLoaderPictureAt, AReadOnAQueueGivesUpWhenTheQueueGoes) {
    testsupport::SilentHost host;
    ASSERT_TRUE(host.ok());
    std::atomic<bool> reading{false}, gaveUp{false};
    auto queue = std::make_unique<kit::OperationQueue>();
    queue->addOperation([&] {
        reading = true;
        gaveUp = !ImageLoader::pictureAt(host.url("/door.png"));
    });
    // Under way means connected: the host has taken the read's connection.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reading.load() && host.connections() == 1; }));
    // Destroying the queue while its read is connected must make that read give up.
    queue.reset();
    // Bounded by a third of the time-out, so a read that waited out its full time-out fails here.
    EXPECT_TRUE(kit::BackgroundQueue::waitUntilIdle(ImageLoader::kDownloadTimeOutSeconds / 3));
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(host.connections(), 1);
    EXPECT_EQ(host.openConnections(), 0) << "the connection was let go";
}

namespace {

// In the child, where the system gives no thread: a load that would read the disk cache on a worker
// ends without a picture. Ends with 0 when it did.
[[noreturn]] void loadWithoutThreads() {
    // Exit code 3 marks that the system could not be made to refuse threads, as opposed to a
    // failed check.
    if (!testsupport::refuseThreads()) _exit(3);
    // Never made: no worker reads it.
    ImageLoader loader((fs::temp_directory_path() / "ovidra-imageloader-never-made").string());
    Result result;
    int cell = 0;
    loader.load(&cell, "http://127.0.0.1:9/a.png", into(result));
    RunLoop::main().runUntil([&] { return result.calls > 0; }, 10);
    // Passes only if the completion ran exactly once and gave no picture.
    _exit(result.calls == 1 && !result.image ? 0 : 1);
}

}  // namespace

TEST(ImageLoaderWithoutThreads, ALoadEndsWithoutAPicture) {
    testsupport::expectExitsWithZeroInAFreshProcess(loadWithoutThreads);
}

TEST(ImageLoaderPictureAt, ReadsUnderWayGiveUpWhenTheAppEnds) {
    // A fresh process: stopping the pool is for good.
    testsupport::expectExitsWithZeroInAFreshProcess(stopWhileAPeerNeverAnswers);
}
