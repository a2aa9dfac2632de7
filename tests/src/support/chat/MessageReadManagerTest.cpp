/*
 * Tests the shared message-read manager: its full-screen photo browser, presented over a
 * navigation root in a real window, and its record of which voice message plays. Each browser test
 * gets a fresh temp folder from SetUp and writes single-colour PNG files there, as fetched
 * attachments would be. It passes images or paths through show and reads each page by sampling one
 * pixel of the page's image. TearDown dismisses whatever the root still presents and removes the
 * folder. The voice test needs no window: it drives prepareMessageAudioModel and
 * stopMessageAudioModel directly and follows the previous and current models handed to the
 * completion.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/foundation/RunLoop.h"
#include "kit/render/Renderer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "support/ScreenShot.h"
#include "support/chat/MessageReadManager.h"

namespace {

class MessageReadManagerTest : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so afterwards
    // pattern holds the real path. A null return means no folder was made and stops the test.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovidra-readmanager-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // The manager is shared between tests, so a browser still presented is dismissed without
        // animation. The run loop is turned once before the files it may show are deleted.
        if (root) root->dismissViewController(false);
        kit::RunLoop::main().advance(1);
        std::filesystem::remove_all(folder_);
    }

    // A navigation controller around an empty screen gives the manager a root to present its
    // browser over, in a visible window.
    void open(double width, double height) {
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, width, height));
        screen = std::make_shared<kit::ViewController>();
        root = kit::NavigationController::make(screen);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        kit::RunLoop::main().advance(1);
    }

    // A picture file of `size` pixels in one colour, as a fetched attachment is on disk.
    std::string pictureFile(const std::string& name, kit::Color colour, kit::Size size) {
        // A solid image is encoded as PNG bytes so the browser loads a real file; its colour is
        // what shownColour reads back.
        auto png = kit::Image::solid(colour, size)->pngData();
        std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        return path;
    }

    // Hands the list to the shared manager, turns the run loop once so the presentation lands, and
    // lays the window out before any page is read.
    void show(const std::vector<MessageReadManager::ImageOrAddress>& images) {
        MessageReadManager::defaultManager()->showBrowserWithImages(images);
        kit::RunLoop::main().advance(1);
        kit::Window::layoutForDisplay(*window);
    }

    std::shared_ptr<kit::PhotoBrowser> browser() {
        return MessageReadManager::defaultManager()->photoBrowser();
    }
    // Samples pixel (1, 1) of the page's image. A page with no view or no image reads as clear,
    // which none of the pictures here are.
    kit::Color shownColour(std::size_t page) {
        auto view = browser()->imageViewAtIndex(page);
        return view && view->image() ? view->image()->pixel(1, 1) : kit::Color::clear();
    }

    std::filesystem::path folder_;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> screen;
    std::shared_ptr<kit::NavigationController> root;
};

// Pure colours with full alpha, given as components from 0 to 1.
const kit::Color kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1}, kGreen{0, 1, 0, 1};

}  // namespace

TEST_F(MessageReadManagerTest, ShowsTheFetchedPictureFullScreenAndEachShowReplacesThePictures) {
    for (auto phone : {kit::Size{375, 667}, kit::Size{320, 480}}) {
        open(phone.width, phone.height);
        auto manager = MessageReadManager::defaultManager();
        // Two calls give the same manager.
        EXPECT_EQ(manager, MessageReadManager::defaultManager());

        show({"file://" + pictureFile("a.png", kRed, {60, 40})});
        EXPECT_EQ(root->presentedViewController(), manager->photoNavigationController());
        EXPECT_EQ(manager->photoNavigationController()->rootViewController(), browser());
        EXPECT_EQ(manager->photoNavigationController()->modalTransitionStyle(),
                  kit::ViewController::ModalTransitionStyle::CrossDissolve);
        EXPECT_EQ(browser()->numberOfPhotos(), 1u);
        EXPECT_EQ(shownColour(0), kRed);
        // The title reads current page over page count, counting from 1.
        EXPECT_EQ(browser()->titleLabel()->text(), "1 / 1");
        EXPECT_EQ(browser()->view()->frame().size, phone);
        auto pixels = kit::Renderer::renderToBitmap(*window);
        EXPECT_EQ(pixels.width, phone.width * 2);
        testsupport::keepForLooking(*window, "chat-picture-" + std::to_string(static_cast<int>(phone.width)));

        // Closed, then shown with another picture: only the new one.
        kit::RunLoop::main().advance(1);
        // A tap 30 points from the right edge and 40 down closes the browser, leaving nothing
        // presented.
        window->tap(browser()->view()->convertPoint({phone.width - 30, 40}, nullptr));  // "完成"
        kit::RunLoop::main().advance(1);
        EXPECT_FALSE(root->presentedViewController());
        show({pictureFile("b.png", kBlue, {40, 60})});
        EXPECT_EQ(browser()->numberOfPhotos(), 1u);
        EXPECT_EQ(shownColour(0), kBlue);

        // An empty list shows the last pictures again.
        root->dismissViewController(false);
        kit::RunLoop::main().advance(1);
        // The manager keeps its last list between shows, even after a dismiss.
        show({});
        EXPECT_EQ(root->presentedViewController(), manager->photoNavigationController());
        EXPECT_EQ(shownColour(0), kBlue);
        root->dismissViewController(false);
        kit::RunLoop::main().advance(1);
    }
}

TEST_F(MessageReadManagerTest, PagesThroughSeveralPicturesAndAnswersNothingPastTheEnd) {
    open(320, 480);
    auto manager = MessageReadManager::defaultManager();
    show({kit::Image::solid(kGreen, {30, 30}), pictureFile("c.png", kRed, {30, 30}),
          "file://" + (folder_ / "missing.png").string()});
    auto& b = *browser();
    EXPECT_EQ(manager->numberOfPhotosInPhotoBrowser(b), 3u);
    // Index 3 is one past the last of three pages and gives no photo.
    EXPECT_FALSE(manager->photoBrowser(b, 3));
    ASSERT_TRUE(manager->photoBrowser(b, 2));
    // The missing file's page still keeps its address.
    EXPECT_EQ(manager->photoBrowser(b, 2)->url, "file://" + (folder_ / "missing.png").string());
    EXPECT_EQ(b.currentIndex(), 0u);
    EXPECT_EQ(shownColour(0), kGreen);
    EXPECT_EQ(shownColour(1), kRed);
    EXPECT_FALSE(b.imageViewAtIndex(2)->image());  // a file that is gone shows black, nothing worse

    // The arrow, then a swipe back.
    auto next = b.view()->convertPoint({320 / 2.0 + 50, 480 - 22}, nullptr);
    window->tap(next);
    EXPECT_EQ(b.currentIndex(), 1u);
    EXPECT_EQ(b.titleLabel()->text(), "2 / 3");
    testsupport::keepForLooking(*window, "chat-pictures-320");
    kit::RunLoop::main().advance(1);
    // A 200-point drag to the right across the middle of the screen pages back to the first
    // picture.
    window->sendTouch(kit::TouchPhase::Began, {100, 240});
    window->sendTouch(kit::TouchPhase::Moved, {200, 240});
    window->sendTouch(kit::TouchPhase::Moved, {300, 240});
    window->sendTouch(kit::TouchPhase::Ended, {300, 240});
    kit::RunLoop::main().advance(1);
    EXPECT_EQ(b.currentIndex(), 0u);
    EXPECT_EQ(b.titleLabel()->text(), "1 / 3");
}

TEST_F(MessageReadManagerTest, VoiceMessagesTakeTurnsPlayingAndAreMarkedPlayedOnce) {
    // A fresh voice model of type 5. With withExt, its message extension holds isPlayed false;
    // without it, the extension stays empty.
    auto voice = [](bool withExt) {
        auto model = std::make_shared<MessageModel>();
        model->type = 5;
        model->message = std::make_shared<kit::ChatMessage>();
        if (withExt) model->message->ext.set("isPlayed", false);
        return model;
    };
    auto manager = MessageReadManager::defaultManager();
    int calls = 0;
    std::shared_ptr<MessageModel> previous, now;
    // Counts the completion's calls and keeps the previous and current models it is given; the
    // refused text below leaves the count at zero.
    auto completion = [&](std::shared_ptr<MessageModel> p, std::shared_ptr<MessageModel> n) {
        ++calls;
        previous = std::move(p);
        now = std::move(n);
    };

    auto text = voice(true);
    text->type = 1;
    // A type 1 model is refused and the completion is not called.
    EXPECT_FALSE(manager->prepareMessageAudioModel(text, completion));
    EXPECT_EQ(calls, 0);

    auto first = voice(true), second = voice(false);
    EXPECT_TRUE(manager->prepareMessageAudioModel(first, completion));
    EXPECT_TRUE(first->isPlaying);
    EXPECT_TRUE(first->isPlayed);
    // Playing marks the model as played and, when the extension exists, also writes isPlayed true
    // into it.
    EXPECT_TRUE(first->message->ext["isPlayed"].boolValue());
    EXPECT_EQ(now, first);

    // Another while the first plays: it takes over.
    EXPECT_TRUE(manager->prepareMessageAudioModel(second, completion));
    EXPECT_EQ(previous, first);
    EXPECT_EQ(now, second);
    EXPECT_FALSE(first->isPlaying);
    EXPECT_TRUE(second->isPlaying);
    EXPECT_TRUE(second->isPlayed);
    EXPECT_TRUE(second->message->ext.isNone());  // no extension: marked in the row only

    // The playing one again: it stops.
    EXPECT_FALSE(manager->prepareMessageAudioModel(second, completion));
    EXPECT_EQ(previous, second);
    // The completion now reports no current model and the manager holds none, so a stop has
    // nothing to return.
    EXPECT_FALSE(now);
    EXPECT_FALSE(second->isPlaying);
    EXPECT_FALSE(manager->audioMessageModel());
    EXPECT_FALSE(manager->stopMessageAudioModel());

    EXPECT_TRUE(manager->prepareMessageAudioModel(first, completion));
    // Stop returns the model that was playing and clears it, so a second stop returns nothing.
    EXPECT_EQ(manager->stopMessageAudioModel(), first);
    EXPECT_FALSE(first->isPlaying);
    EXPECT_FALSE(manager->stopMessageAudioModel());
}
