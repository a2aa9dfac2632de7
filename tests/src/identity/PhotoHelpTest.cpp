// The photo guide: its texts stacked on tall and small phones, and where "我知道了" leads in each of
// its two modes; the guided camera picker and the identity popup that nothing opens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/ImagePickerViewController.h"
#include "identity/PelkSecondDetailViewController.h"
#include "identity/PhotoHelpViewController.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/ui/ImageView.h"
#include "ui/QQButton.h"

namespace {

// A dark picture in front of the camera: enough for there to be a camera.
kit::Bitmap darkFrame() {
    // A 4x4 RGBA bitmap: 16 pixels of 4 bytes each gives 64 bytes, all zero.
    kit::Bitmap frame{4, 4, std::vector<std::uint8_t>(64, 0)};
    // Starting at index 3 and stepping by 4 hits each pixel's alpha byte (3, 7, ..., 63), making
    // the frame opaque black.
    for (std::size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;
    return frame;
}

using identity_test::IdentityFixture;

// Adds a listener for the "k_IntoCameraControlVC" notification, to check whether the guide hands
// over to the camera capture.
class PhotoHelpTest : public IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        // Registered after the base SetUp and stored as a member, so the observation lasts for the
        // whole test.
        intoCamera_ = kit::NotificationCenter::defaultCenter().observe(
            "k_IntoCameraControlVC", [this](const kit::Notification& notification) {
                // Counts the posts and keeps the last userInfo, so a test can check both how many
                // hand-overs there were and what was passed.
                ++cameraCalls_;
                cameraValue_ = notification.userInfo;
            });
    }
    kit::NotificationCenter::Observation intoCamera_;
    int cameraCalls_ = 0;
    kit::Value cameraValue_;
};

}  // namespace

// Opened normally, isFromPhotoVC is unset: the guide has a back button, "我知道了" returns to the main
// screen and no hand-over is posted.
TEST_F(PhotoHelpTest, FromTheAboutTabItGoesBackWithoutAHandOver) {
    auto help = open<PhotoHelpViewController>();
    EXPECT_EQ(help->titleLabel()->text(), "拍照说明");
    EXPECT_TRUE(help->block());  // a back button
    EXPECT_TRUE(driver().sees("为提高照片认证率，请您按如下要求进行拍照："));
    EXPECT_TRUE(driver().sees("合格照片示例："));
    tap("我知道了");
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    EXPECT_EQ(cameraCalls_, 0);
}

TEST_F(PhotoHelpTest, TheTextsStackFromTheTopOfEachPhone) {
    struct Case {
        const char* device;
        double firstY;
        // The font size the test measures each label's text with, and which the label must also
        // use.
        double fontSize;  // measured with
    } cases[] = {
        {"320x480", 64, 15},
        {"375x667", 84, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        useDevice(c.device);
        auto help = open<PhotoHelpViewController>();
        const auto& labels = help->textLabels();
        ASSERT_EQ(labels.size(), 6u);
        EXPECT_DOUBLE_EQ(labels.front()->frame().y(), c.firstY);
        // A 15-point margin on each side: on 320x480 the text width is 320 - 30 = 290.
        const double width = help->view()->bounds().width() - 30;
        const kit::Font font = kit::Font::systemFont(c.fontSize);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const double h = font.sizeOfText(labels[i]->text(), width).height;
            // Each label is its measured text height plus 10. Each one starts at the previous
            // label's maxY, so the stack has no gaps.
            EXPECT_DOUBLE_EQ(labels[i]->frame().height(), h + 10);
            EXPECT_DOUBLE_EQ(labels[i]->frame().x(), 15);
            EXPECT_EQ(labels[i]->font(), font);  // drawn as measured, so no line is cut off
            if (i > 0) {
                EXPECT_DOUBLE_EQ(labels[i]->frame().y(), labels[i - 1]->frame().maxY());
            }
        }
        // The sample picture sits 5 points below the last label, and the close button 40 points
        // above the bottom of the view.
        EXPECT_DOUBLE_EQ(help->samplePicture()->frame().y(), labels.back()->frame().maxY() + 5);
        EXPECT_DOUBLE_EQ(help->closeBtn()->frame().y(), help->view()->bounds().height() - 40);
        expectShotDraws(std::string("photo_help_") + c.device);
    }
}

// With isFromPhotoVC set and the guide presented modally, it has no back button. "我知道了" dismisses
// it and posts the hand-over once, with userInfo true.
TEST_F(PhotoHelpTest, ShownByThePhotoScreenItClosesAndHandsOverToTheCapture) {
    launch();
    auto help = std::make_shared<PhotoHelpViewController>();
    help->isFromPhotoVC = true;
    rootStack()->presentViewController(help, true);
    // Lets the presentation finish before the guide is inspected.
    driver().runUntilIdle();
    EXPECT_FALSE(help->block());  // no back button
    tap("我知道了");
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    EXPECT_EQ(cameraCalls_, 1);
    EXPECT_EQ(cameraValue_, kit::Value(true));
}

namespace {

// Records the popup's call and takes it away, as the personal centre does.
class PopupOwner : public DismissDelegate {
public:
    // Counts the call and dismisses the popup without animation, so the test can check at once
    // that nothing is presented.
    void dimissCurrentVC(kit::ViewController& popup) override {
        ++calls;
        popup.dismissViewController(false);
    }
    int calls = 0;
};

}  // namespace

// The popup lays out a centred photo and an info text over a clear background. The cases compare a
// stored identity with nothing stored.
TEST_F(PhotoHelpTest, TheIdentityPopupShowsTheStoredIdentityAndATapHandsItBack) {
    struct Case {
        const char* device;
        bool stored;
        const char* text;
    } cases[] = {
        {"375x667", true, "姓名：张三\n性别：女\n出生年月：1949-12-31\n身份证：11010519491231002X\n"},
        {"320x480", true, "姓名：张三\n性别：女\n出生年月：1949-12-31\n身份证：11010519491231002X\n"},
        {"320x480", false, "姓名：(null)\n性别：(null)\n出生年月：(null)\n身份证：(null)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + (c.stored ? " stored" : " nothing stored"));
        useDevice(c.device);
        launch();
        // Stored once the app runs: a stored identity at launch puts the gesture lock first.
        if (c.stored) {
            store().set(kUserName, identity_test::kName);
            store().set(kUserIdCard, identity_test::kId);
            // The photo data is the live-detection simulation's face picture made from the bundled
            // sample.
            store().set(kUserPhotoData, *kit::LiveDetectSimulation::facePicture(
                                            *kit::Bundle::main().pathForResource("sample_face", "png")));
        }
        auto owner = std::make_shared<PopupOwner>();
        auto popup = std::make_shared<PelkSecondDetailViewController>();
        popup->setDelegate(owner);
        rootStack()->topViewController()->presentViewController(popup, false);
        driver().runUntilIdle();
        const double W = popup->view()->bounds().width();
        // The photo is 120 wide, centred: on 375x667, W = 375 gives x = 187.5 - 60 = 127.5.
        EXPECT_EQ(popup->photoView()->frame(), kit::Rect(W / 2 - 60, 10, 120, 144));
        EXPECT_EQ(static_cast<bool>(popup->photoView()->image()), c.stored);
        EXPECT_EQ(popup->infoLabel()->frame(), kit::Rect(10, 160, W - 20, 100));
        EXPECT_EQ(popup->infoLabel()->text(), c.text);
        EXPECT_EQ(popup->infoLabel()->textColor(), kit::Color::whiteColor());
        EXPECT_EQ(popup->view()->backgroundColor(), kit::Color::clear());  // no shade of its own
        if (c.stored) expectShotDraws(std::string("identity_popup_") + c.device);

        // (W/2, 400) lies below the info label, which ends at 160 + 100 = 260. The tap must still
        // reach the popup and be handed to its delegate.
        ASSERT_TRUE(driver().tapAt({W / 2, 400})) << driver().lastError();
        EXPECT_EQ(owner->calls, 1);
        EXPECT_FALSE(rootStack()->topViewController()->presentedViewController());
        resetUser();
    }
}

// With no delegate set, a tap on the popup does nothing and it stays presented.
TEST_F(PhotoHelpTest, TheIdentityPopupWithoutADelegateStays) {
    launch();
    auto popup = std::make_shared<PelkSecondDetailViewController>();
    rootStack()->topViewController()->presentViewController(popup, false);
    driver().runUntilIdle();
    ASSERT_TRUE(driver().tapAt({100, 300})) << driver().lastError();
    EXPECT_EQ(rootStack()->topViewController()->presentedViewController(), popup);
}

// Per device, checks the camera picker's overlay: the shade, the rounded four-page guide and the
// small close button.
TEST_F(PhotoHelpTest, TheGuidedPickerShowsFourPagesAndItsCloseButtonTakesItAway) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        launch();
        auto picker = std::make_shared<ImagePickerViewController>();
        // A frame in view is what makes the camera source available. The ASSERT checks that before
        // the source type is set.
        kit::CameraSimulation::showFrame(darkFrame());  // a camera
        ASSERT_TRUE(kit::ImagePickerController::isSourceTypeAvailable(
            kit::ImagePickerController::SourceType::Camera));
        picker->setSourceType(kit::ImagePickerController::SourceType::Camera);
        rootStack()->topViewController()->presentViewController(picker, false);
        driver().runUntilIdle();
        const kit::Rect v = picker->view()->bounds();
        EXPECT_EQ(picker->shadeView()->frame(), v);
        EXPECT_EQ(picker->shadeView()->backgroundColor(), kit::Color::white(0, 0.2));
        auto& guide = *picker->guideView();
        EXPECT_EQ(guide.frame(), kit::Rect(30, 100, v.width() - 60, 300));
        EXPECT_EQ(guide.cornerRadius(), 10);
        EXPECT_TRUE(guide.clipsToBounds());
        // Four pages side by side, each as wide as the guide: 4 × (width - 60).
        EXPECT_EQ(guide.contentSize().width, 4 * (v.width() - 60));
        std::vector<std::string> pages;
        for (const auto& page : guide.subviews())
            if (auto image = std::dynamic_pointer_cast<kit::ImageView>(page); image && image->image())
                pages.push_back(image->image()->name());
        EXPECT_EQ(pages, (std::vector<std::string>{"0.png", "1.png", "2.png", "3.png"}));
        auto& close = *picker->closeButton();
        EXPECT_EQ(close.frame().size, (kit::Size{15, 15}));
        // On 375x667: midX 187.5 / 3.8 ≈ 49.3 and 667 / 4.2 ≈ 158.8.
        EXPECT_EQ(close.center(), (kit::Point{v.midX() / 3.8, v.height() / 4.2}));
        expectShotDraws(std::string("guided_picker_") + device);

        // Touching the button down is enough.
        auto* window = sim_->window();
        kit::Window::layoutForDisplay(*window);
        // Only a touch-down is sent. The point is converted from the button's superview with a
        // null target, which is the coordinate space sendTouch receives.
        window->sendTouch(kit::TouchPhase::Began, close.superview()->convertPoint(close.center(), nullptr));
        driver().runUntilIdle();
        driver().advance(1);
        EXPECT_FALSE(rootStack()->topViewController()->presentedViewController());
        // Cancels the open touch so the next device starts with no touch in progress.
        window->sendTouch(kit::TouchPhase::Cancelled, {0, 0});
    }
    // Removes the simulated camera so later tests start without one.
    kit::CameraSimulation::reset();
}
