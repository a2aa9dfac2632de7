/*
 * Tests that an ImageView given a URL shows its placeholder at once and swaps in the downloaded
 * picture once the main run loop delivers it, and that a failed download or a later setImage
 * leaves the view alone. SetUp gives each test its own cache directory under the temp directory
 * and an empty memory cache, and the test server gets a handler for /banner.png only, serving a 30
 * x 20 PNG.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/ImageLoader.h"
#include "kit/net/TestHttpServer.h"
#include "kit/ui/ImageView.h"

namespace {

// Every RGBA byte is 200, so the encoded picture is one uniform colour of a known size.
kit::Data pngOf(int w, int h) {
    kit::Bitmap b;
    b.width = w;
    b.height = h;
    b.rgba.assign(static_cast<std::size_t>(w * h * 4), 200);
    return *kit::ImageCodec::encodePng(b);
}

class ImageViewUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's address goes into the directory name, so fixtures alive at the same time
        // do not share a disk cache; TearDown removes the directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("ovidra-imageview-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        kit::ImageLoader::shared().setCacheDirectory(dir_.string());
        // An empty memory cache means the picture must come from the server, not from an earlier
        // test.
        kit::ImageLoader::shared().clearMemory();
        auto png = pngOf(30, 20);
        // The PNG is captured by value, so the handler keeps its own bytes for as long as the
        // server holds it.
        server_.server().Get("/banner.png", [png](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(png.begin(), png.end()), "image/png");
        });
    }
    void TearDown() override {
        kit::ImageLoader::shared().clearMemory();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    // A second target for the same address finishes together with the view's shared download.
    bool probe(const std::string& path) {
        // The address of the local flag is the target, so this load does not take the view's
        // place.
        bool done = false;
        kit::ImageLoader::shared().load(&done, server_.url(path),
                                        [&](auto, const kit::Data&) { done = true; });
        return kit::RunLoop::main().runUntil([&] { return done; });
    }
    testing_net::TestHttpServer server_;
};

}  // namespace

TEST_F(ImageViewUrlTest, PlaceholderFirstThenTheDownloadedPicture) {
    auto view = kit::View::make<kit::ImageView>(kit::Rect{0, 0, 30, 20});
    auto placeholder = kit::Image::solid(kit::Color::gray(), {30, 20});
    view->setImageWithURL(server_.url("/banner.png"), placeholder);
    EXPECT_EQ(view->image(), placeholder);
    // The download completes on the main loop, so the loop is run until the view's image changes;
    // the assertion fails if it never does.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return view->image() != placeholder; }));
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size().width, 30);
}

TEST_F(ImageViewUrlTest, AFailedDownloadKeepsThePlaceholderAndALaterImageWins) {
    auto view = kit::View::make<kit::ImageView>(kit::Rect{0, 0, 30, 20});
    auto placeholder = kit::Image::solid(kit::Color::gray(), {30, 20});
    view->setImageWithURL(server_.url("/missing.png"), placeholder);
    // The probe asks for the same address, so once it finishes, the view's download has failed
    // too.
    ASSERT_TRUE(probe("/missing.png"));
    EXPECT_EQ(view->image(), placeholder);

    auto fixed = kit::Image::solid(kit::Color::red(), {5, 5});
    view->setImageWithURL(server_.url("/banner.png"), placeholder);
    view->setImage(fixed);  // supersedes the download
    // Waiting for the banner download shows that its late result does not overwrite the image set
    // directly.
    ASSERT_TRUE(probe("/banner.png"));
    EXPECT_EQ(view->image(), fixed);
}
