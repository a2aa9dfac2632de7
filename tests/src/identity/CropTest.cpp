// The photo crop editor of the 480-point phones: where the frame and the photo lie, how far the
// photo zooms, and that "保存" hands back exactly the part of the photo the user sees in the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/LumoCropView.h"
#include "identity/LumoCropViewController.h"
#include "kit/ui/Application.h"
#include "support/PaintedBitmap.h"

namespace {

using identity_test::IdentityFixture;

// Every pixel tells where it lies: red and green the low bytes of x and y, blue their high bits.
std::shared_ptr<kit::Image> coordinatePicture(int width, int height) {
    return kit::Image::fromBitmap(
        testsupport::paintedBitmap(width, height, [](int x, int y, std::uint8_t* p) {
            p[0] = static_cast<std::uint8_t>(x & 255);
            p[1] = static_cast<std::uint8_t>(y & 255);
            p[2] = static_cast<std::uint8_t>(((x >> 8) << 4) | (y >> 8));
            p[3] = 255;
        }));
}

// Where pixel (x, y) of a coordinate picture came from.
kit::Point origin(const kit::Image& image, int x, int y) {
    const auto* p = &image.bitmap().rgba[(static_cast<std::size_t>(y) * image.bitmap().width + x) * 4];
    return {static_cast<double>(p[0] + ((p[2] >> 4) << 8)), static_cast<double>(p[1] + ((p[2] & 15) << 8))};
}

struct CropAnswers : LumoCropViewControllerDelegate {
    int saves = 0;
    int cancels = 0;
    std::shared_ptr<kit::Image> image;
    void cropViewController(LumoCropViewController&, std::shared_ptr<kit::Image> cropped) override {
        ++saves;
        image = std::move(cropped);
    }
    void cropViewControllerDidCancle(LumoCropViewController&) override { ++cancels; }
};

kit::Rect inWindow(const kit::View& view) {
    return view.convertRect(view.bounds(), nullptr);
}

class CropTest : public IdentityFixture {
protected:
    // The editor as the photo screen opens it: outline mode, a 640 x 560 frame proportion.
    LumoCropView& openEditor(std::shared_ptr<kit::Image> picture, const char* device = "320x480") {
        useDevice(device);
        editor_ = std::make_shared<LumoCropViewController>();
        editor_->delegate = answers_;
        editor_->image = std::move(picture);
        editor_->cropSize = {640, 560};
        editor_->isShowAvatarPendant = true;
        open(editor_);
        return *editor_->cropView();
    }
    // What the frame shows, in the picture's pixels, read from where the views lie on screen.
    kit::Rect framedPixels() const {
        auto& crop = *editor_->cropView();
        const kit::Rect frame = inWindow(*crop.cropRectView());
        const kit::Rect photo = inWindow(*crop.imageView());
        const double perPoint = editor_->image->bitmap().width / photo.width();
        return {(frame.x() - photo.x()) * perPoint, (frame.y() - photo.y()) * perPoint,
                frame.width() * perPoint, frame.height() * perPoint};
    }
    // Saves and checks that the answer is the framed part of the picture, to the pixel.
    void expectSavedIsFramed() {
        const kit::Rect expected = framedPixels();
        const int savesBefore = answers_->saves;
        tap("保存");
        ASSERT_EQ(answers_->saves, savesBefore + 1);
        ASSERT_NE(answers_->image, nullptr);
        const auto& cropped = *answers_->image;
        EXPECT_NEAR(cropped.bitmap().width, expected.width(), 1.01);
        EXPECT_NEAR(cropped.bitmap().height, expected.height(), 1.01);
        const kit::Point first = origin(cropped, 0, 0);
        EXPECT_NEAR(first.x, expected.x(), 1.01);
        EXPECT_NEAR(first.y, expected.y(), 1.01);
        const kit::Point last = origin(cropped, cropped.bitmap().width - 1, cropped.bitmap().height - 1);
        EXPECT_NEAR(last.x, expected.maxX() - 1, 1.01);
        EXPECT_NEAR(last.y, expected.maxY() - 1, 1.01);
    }
    // One finger from `from` by (dx, dy), window coordinates.
    void dragBy(kit::Point from, double dx, double dy) { drag({from, {from.x + dx, from.y + dy}}); }

    std::shared_ptr<CropAnswers> answers_ = std::make_shared<CropAnswers>();
    std::shared_ptr<LumoCropViewController> editor_;
};

void expectRect(const kit::Rect& actual, double x, double y, double w, double h) {
    EXPECT_NEAR(actual.x(), x, 0.01);
    EXPECT_NEAR(actual.y(), y, 0.01);
    EXPECT_NEAR(actual.width(), w, 0.01);
    EXPECT_NEAR(actual.height(), h, 0.01);
}

}  // namespace

TEST_F(CropTest, AnUprightPhotoFillsTheWidthBehindAnUprightFrame) {
    auto& crop = openEditor(coordinatePicture(300, 400));
    expectRect(crop.photoFrame(), 39.5, 79.333, 241, 321.333);
    expectRect(inWindow(*crop.cropRectView()), 39.5, 102.286, 241, 275.429);  // 7 wide to 8 high
    EXPECT_EQ(crop.scrollView()->frame(), crop.cropRectView()->frame());
    EXPECT_DOUBLE_EQ(crop.scrollView()->minimumZoomScale(), 1);
    EXPECT_DOUBLE_EQ(crop.scrollView()->maximumZoomScale(), 2);
    EXPECT_NEAR(crop.scrollView()->zoomScale(), 320.0 / 241, 1e-9);
    // As wide as the screen, its middle in the frame.
    const kit::Rect photo = inWindow(*crop.imageView());
    EXPECT_NEAR(photo.x(), 0, 0.01);
    EXPECT_NEAR(photo.width(), 320, 0.01);
    EXPECT_NEAR(photo.midY(), inWindow(*crop.cropRectView()).midY(), 0.01);
    // The white outline, and no dimming around the frame.
    ASSERT_NE(crop.cropRectView()->outline(), nullptr);
    const kit::Rect outline = inWindow(*crop.cropRectView()->outline());
    EXPECT_NEAR(outline.minY(), 52.286, 0.01);
    EXPECT_NEAR(outline.maxY(), 326.286, 0.01);
    EXPECT_NEAR(outline.minX(), 39.5, 0.01);
    EXPECT_NEAR(outline.maxX(), 278.167, 0.01);
    for (const auto& overlay : crop.overlayViews()) EXPECT_TRUE(overlay->isHidden());

    // A pinch stays within the limits; at the smallest the photo is as wide as the frame.
    crop.scrollView()->setZoomScale(5);
    EXPECT_DOUBLE_EQ(crop.scrollView()->zoomScale(), 2);
    crop.scrollView()->setZoomScale(0.3);
    EXPECT_DOUBLE_EQ(crop.scrollView()->zoomScale(), 1);
    EXPECT_NEAR(inWindow(*crop.imageView()).width(), 241, 0.01);
}

TEST_F(CropTest, APhotoWiderThanHighIsLaidOutFromTheHeightBehindAWideFrame) {
    auto& crop = openEditor(coordinatePicture(400, 300));
    expectRect(crop.photoFrame(), 39.5 + (241 - 401 * 4.0 / 3) / 2, 39.5, 401 * 4.0 / 3, 401);
    const kit::Rect frame = inWindow(*crop.cropRectView());
    EXPECT_NEAR(frame.width() / frame.height(), 8.0 / 7, 1e-9);
    expectRect(frame, 39.5, (480 - 241 * 7.0 / 8) / 2, 241, 241 * 7.0 / 8);
    EXPECT_DOUBLE_EQ(crop.scrollView()->minimumZoomScale(), 1);
    EXPECT_DOUBLE_EQ(crop.scrollView()->maximumZoomScale(), 2);
}

TEST_F(CropTest, SaveHandsBackExactlyTheFramedPart) {
    struct Case {
        const char* name;
        int width, height;
        double zoom;     // 0: as the editor opens
        double dx, dy;   // a drag of the photo
        bool fromAside;  // the drag starts on the photo outside the frame
    } cases[] = {
        {"upright, as opened", 300, 400, 0, 0, 0, false},
        {"upright, dragged", 300, 400, 0, 25, -40, false},
        {"upright, zoomed in and dragged from beside the frame", 300, 400, 2, -30, 60, true},
        {"upright, zoomed out", 600, 800, 1, 0, 35, false},
        {"wide, dragged", 400, 300, 0, 70, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& crop = openEditor(coordinatePicture(c.width, c.height));
        if (c.zoom > 0) crop.scrollView()->setZoomScale(c.zoom);
        if (c.dx != 0 || c.dy != 0) {
            const kit::Rect frame = inWindow(*crop.cropRectView());
            const kit::Point start = c.fromAside ? kit::Point{frame.x() / 2, frame.midY()} : frame.center();
            const kit::Point before = crop.scrollView()->contentOffset();
            dragBy(start, c.dx, c.dy);
            EXPECT_NE(crop.scrollView()->contentOffset(), before) << "the photo did not move";
        }
        // The photo still covers the frame: dragging stops at its edges.
        const kit::Rect framed = framedPixels();
        EXPECT_GE(framed.x(), -0.01);
        EXPECT_GE(framed.y(), -0.01);
        EXPECT_LE(framed.maxX(), c.width + 0.01);
        EXPECT_LE(framed.maxY(), c.height + 0.01);
        expectSavedIsFramed();
        EXPECT_EQ(answers_->cancels, 0);
    }
}

TEST_F(CropTest, CancelHandsBackNothingAndTheBarsComeBack) {
    openEditor(coordinatePicture(300, 400));
    EXPECT_TRUE(kit::Application::shared().isStatusBarHidden());
    EXPECT_TRUE(driver().sees("您可以手势放大或移动图像使其接近示例照片"));
    tap("取消");
    EXPECT_EQ(answers_->cancels, 1);
    EXPECT_EQ(answers_->saves, 0);
    EXPECT_EQ(answers_->image, nullptr);
    // The opener takes the editor away; the status bar shows again.
    rootStack()->pop(true);
    EXPECT_FALSE(kit::Application::shared().isStatusBarHidden());
}

// Leaving, the editor shows both bars, also where they were hidden before it came.
TEST_F(CropTest, LeavingTheEditorShowsBothBars) {
    useDevice("320x480");
    launch();
    // A stack of its own, as the camera picker's, whose bar was hidden before the editor came.
    auto stack = kit::NavigationController::make(std::make_shared<kit::ViewController>());
    stack->setNavigationBarHidden(true);
    rootStack()->topViewController()->presentViewController(stack, false);
    kit::Application::shared().setStatusBarHidden(true);
    editor_ = std::make_shared<LumoCropViewController>();
    editor_->delegate = answers_;
    editor_->image = coordinatePicture(300, 400);
    editor_->cropSize = {640, 560};
    stack->push(editor_, true);
    driver().runUntilIdle();
    EXPECT_EQ(driver().topScreenClass(), "LumoCropViewController");
    stack->pop(true);
    driver().runUntilIdle();
    EXPECT_FALSE(kit::Application::shared().isStatusBarHidden());
    EXPECT_FALSE(stack->isNavigationBarHidden());
}

TEST_F(CropTest, WithoutAPictureNothingIsLaidOutAndNothingIsHandedBack) {
    editor_ = std::make_shared<LumoCropViewController>();
    editor_->delegate = answers_;
    editor_->isShowAvatarPendant = true;  // and no cropSize either
    useDevice("320x480");
    open(editor_);
    EXPECT_EQ(editor_->cropView()->imageView(), nullptr);
    tap("保存");
    EXPECT_EQ(answers_->saves, 1);
    EXPECT_EQ(answers_->image, nullptr);
}

TEST_F(CropTest, TheEditorDraws) {
    for (const char* device : {"320x480", "375x667"}) {
        SCOPED_TRACE(device);
        openEditor(kit::Image::fromData(*kit::LiveDetectSimulation::facePicture(
                       *kit::Bundle::main().pathForResource("sample_face", "png"))),
                   device);
        expectShotDraws(std::string("crop_editor_") + device);
    }
}

TEST_F(CropTest, TwoFingersZoomThePhotoWithinItsLimitsAndSaveFollows) {
    auto& crop = openEditor(coordinatePicture(300, 400));
    auto& scroll = *crop.scrollView();
    const kit::Point middle = inWindow(*crop.cropRectView()).center();
    ASSERT_TRUE(driver().pinch(middle, 1.2)) << driver().lastError();
    EXPECT_NEAR(scroll.zoomScale(), 320.0 / 241 * 1.2, 1e-6);
    expectSavedIsFramed();
    ASSERT_TRUE(driver().pinch(middle, 3));
    EXPECT_NEAR(scroll.zoomScale(), 2, 1e-9);
    ASSERT_TRUE(driver().pinch(middle, 0.1));
    EXPECT_NEAR(scroll.zoomScale(), 1, 1e-9);
    expectSavedIsFramed();
}

TEST_F(CropTest, DraggingAHandleResizesTheFrameAndTheSavedPartFollows) {
    auto& crop = openEditor(coordinatePicture(300, 400));
    crop.showResizeControls();
    auto& frameView = *crop.cropRectView();
    kit::Window::layoutForDisplay(*sim_->window());
    const kit::Rect before = inWindow(frameView);
    const double ratioBefore = crop.aspectRatio();
    // The corner's handle sits on the corner; the middle of the frame still drags the photo.
    const kit::Rect handle = inWindow(*frameView.resizeControl(LumoCropRectView::BottomRight));
    EXPECT_NEAR(handle.midX(), before.maxX(), 1e-6);
    EXPECT_NEAR(handle.midY(), before.maxY(), 1e-6);
    kit::View* photo = sim_->window()->hitTest(before.center());
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(photo == crop.scrollView().get() || photo->isDescendantOf(crop.scrollView().get()));

    bool resizingWhileDragged = false;
    auto* window = sim_->window();
    window->sendTouch(kit::TouchPhase::Began, handle.center());
    window->sendTouch(kit::TouchPhase::Moved, {handle.midX() - 60, handle.midY() - 20});
    resizingWhileDragged = crop.resizing();
    EXPECT_NEAR(frameView.frame().width(), before.width() - 60, 1e-6);
    window->sendTouch(kit::TouchPhase::Ended, {handle.midX() - 60, handle.midY() - 20});
    driver().runUntilIdle();
    EXPECT_TRUE(resizingWhileDragged);
    EXPECT_FALSE(crop.resizing());
    // The new proportion, grown back to fill the editing area.
    EXPECT_NEAR(crop.aspectRatio(), (before.width() - 60) / (before.height() - 20), 1e-6);
    EXPECT_NE(crop.aspectRatio(), ratioBefore);
    const kit::Rect after = crop.cropRectView()->frame();
    EXPECT_TRUE(after.width() >= crop.editingRect().width() - 1e-6 ||
                after.height() >= crop.editingRect().height() - 1e-6);
    expectSavedIsFramed();
}

// Two fingers turning the photo: it turns about its middle under the frame that stays, and
// "保存" hands back the framed part as it is shown, turned.
TEST_F(CropTest, ATurnedPhotoIsSavedAsItIsShown) {
    const int width = 240, height = 250;
    auto& crop = openEditor(coordinatePicture(width, height));
    const kit::Rect framed = framedPixels();
    const kit::Rect frameBefore = inWindow(*crop.cropRectView());
    crop.handleRotation(M_PI / 2);
    crop.handleRotation(M_PI / 2);  // half a turn in two steps
    EXPECT_EQ(inWindow(*crop.cropRectView()), frameBefore);
    EXPECT_NEAR(crop.imageView()->transform().a, -1, 1e-9);

    tap("保存");
    ASSERT_EQ(answers_->saves, 1);
    ASSERT_NE(answers_->image, nullptr);
    const auto& cropped = *answers_->image;
    EXPECT_NEAR(cropped.bitmap().width, framed.width(), 1.01);
    EXPECT_NEAR(cropped.bitmap().height, framed.height(), 1.01);
    // The framed part's top left shows what was the photo's point opposite it, and so on.
    const kit::Point first = origin(cropped, 0, 0);
    EXPECT_NEAR(first.x, width - 1 - framed.x(), 1.01);
    EXPECT_NEAR(first.y, height - 1 - framed.y(), 1.01);
    const kit::Point last = origin(cropped, cropped.bitmap().width - 1, cropped.bitmap().height - 1);
    EXPECT_NEAR(last.x, width - framed.maxX(), 1.01);
    EXPECT_NEAR(last.y, height - framed.maxY(), 1.01);

    // Nonsense turns nothing.
    crop.handleRotation(std::nan(""));
    EXPECT_NEAR(crop.imageView()->transform().a, -1, 1e-9);
}

TEST_F(CropTest, ATurnedPhotoDraws) {
    for (const char* device : {"320x480", "375x667"}) {
        SCOPED_TRACE(device);
        auto& crop = openEditor(kit::Image::fromData(*kit::LiveDetectSimulation::facePicture(
                                    *kit::Bundle::main().pathForResource("sample_face", "png"))),
                                device);
        crop.handleRotation(0.3);
        expectShotDraws(std::string("crop_editor_turned_") + device);
    }
}

TEST_F(CropTest, AspectRatioAndCropRectSetters) {
    auto& crop = openEditor(coordinatePicture(300, 400));
    crop.setAspectRatio(1);
    EXPECT_NEAR(crop.aspectRatio(), 1, 1e-6);
    expectSavedIsFramed();

    crop.setCropRect({30, 40, 120, 90});
    const kit::Rect part = crop.cropRect();
    EXPECT_NEAR(part.x(), 30, 0.01);
    EXPECT_NEAR(part.y(), 40, 0.01);
    EXPECT_NEAR(part.width(), 120, 0.01);
    EXPECT_NEAR(part.height(), 90, 0.01);
    expectSavedIsFramed();
    EXPECT_NEAR(origin(*answers_->image, 0, 0).x, 30, 1.01);
    EXPECT_NEAR(origin(*answers_->image, 0, 0).y, 40, 1.01);

    // Nonsense leaves the frame as it is.
    crop.setAspectRatio(0);
    crop.setCropRect({0, 0, 0, 10});
    EXPECT_NEAR(crop.cropRect().width(), 120, 0.01);
}
