// Layout, capture and compression of the photo screen; its requests and replies are in
// PhotoVerifyViewController+Requests.cpp.
#include "identity/PhotoVerifyViewController.h"

#include "identity/CardNameViewController_02.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/render/Renderer.h"
#include "kit/services/liveness/LiveDetectViewManager.h"
#include "kit/ui/Application.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "net/WebApi.h"
#include "ui/DeviceType.h"
#include "ui/QQButton.h"
#include "ui/StandardBlue.h"

namespace {
// Posting this notification name from anywhere starts the capture, just as a tap on the capture
// button would; viewDidLoad registers for it.
constexpr const char* kIntoCamera = "k_IntoCameraControlVC";
constexpr const char* kGoBackToRoot = "gobacktoroot";
constexpr const char* kStartDetect = "开始检测";
constexpr const char* kTakePhoto = "拍照";
// takePhoto sets this title. enterBtnClicked treats the two capture titles as "capture" and any
// other title as "upload", so this title is what switches the button from capturing to uploading.
constexpr const char* kVerifyNow = "立即验证";
constexpr const char* kQuitDetect = "退出检测";
constexpr const char* kDetectAgain = "重新检测";

// Chooses between two capture paths: the camera picker with its crop step on these two models, and
// liveness detection everywhere else. It also chooses the button titles and whether the screen
// pops or dismisses. The requests file runs the same test, so both always pick the same titles.
bool isOldPhone() {
    const std::string model = DeviceType::deviceString();
    return model == "iPhone 4" || model == "iPhone 4S";
}

// A function-local static that all screens share. It is empty until setCompressionEncoder fills
// it, and compressImage reads empty as "use the kit codec".
PhotoVerifyViewController::JpegEncoder& compressionEncoder() {
    static PhotoVerifyViewController::JpegEncoder encoder;
    return encoder;
}
}  // namespace

void PhotoVerifyViewController::setCompressionEncoder(JpegEncoder encoder) {
    compressionEncoder() = std::move(encoder);
}

std::optional<kit::Data> PhotoVerifyViewController::compressImage(const kit::Bitmap& image,
                                                                  std::size_t maxBytes) {
    // Each call works with the copy it takes here, so replacing the shared encoder does not change
    // the encoder in the middle of a call's quality loop.
    JpegEncoder encode = compressionEncoder();
    if (!encode) encode = [](const kit::Bitmap& b, double q) { return kit::ImageCodec::encodeJpeg(b, q); };
    // With maxBytes 40960, a 35,000-byte JPEG at quality 1.0 returns at once, and a 60,000-byte
    // one goes on to the loop. A failed encode (nullopt) does not stop the search; the next
    // quality is tried.
    auto data = encode(image, 1.0);
    if (data && data->size() <= maxBytes) return data;
    // Repeated subtraction: 0.8, 0.6, 0.4, 0.2 and a last, tiny positive quality.
    for (double quality = 0.8; quality >= 0; quality -= 0.2) {
        data = encode(image, quality);
        if (data && data->size() <= maxBytes) return data;
    }
    // Reached when every quality overshoots or fails. sendUpload turns this into the "照片处理失败"
    // alert.
    return std::nullopt;
}

// The canvas is a throwaway view of exactly kPhotoWidth x kPhotoHeight. ScaleToFill does not keep
// the aspect ratio, so a 640 x 560 crop is squeezed into 360 x 441 rather than cut.
kit::Bitmap PhotoVerifyViewController::photoBitmap(const std::shared_ptr<kit::Image>& image) {
    kit::ImageView canvas(kit::Rect(0, 0, kPhotoWidth, kPhotoHeight));
    canvas.setContentMode(kit::ContentMode::ScaleToFill);
    canvas.setImage(image);
    return kit::Renderer::renderToBitmap(canvas, 1);
}

void PhotoVerifyViewController::viewDidLoad() {
    // weakCall keeps the navigation bar's back action from holding the screen alive.
    addNavBarWithTitle("照片验证", true, false, false, kit::weakCall(this, &PhotoVerifyViewController::back));
    createUI();
    // The observation is kept in cameraObserver_. Through weakBlock, a notification that arrives
    // after the screen is gone does nothing.
    cameraObserver_ = kit::NotificationCenter::defaultCenter().observe(
        kIntoCamera,
        kit::weakBlock<const kit::Notification&>(
            this, [](PhotoVerifyViewController& self, const kit::Notification&) { self.photoBtnClicked(); }));
}

void PhotoVerifyViewController::createUI() {
    const kit::Device device = kit::Device::current();
    const double w = device.width, h = device.height;
    // Below system version 7, every fixed y position below is moved 20 points higher. Screens
    // taller than 480 points get the larger y positions and the 247-point frame.
    const double o = systemVersion() >= 7 ? 0 : 20;
    const bool tall = h > 480;

    auto hint = std::make_shared<kit::Label>(kit::Rect(0, (tall ? 84 : 74) - o, w, 20));
    hint->setText("请检测并上传您的正面免冠、无眼镜照片");
    hint->setTextAlignment(kit::TextAlignment::Center);
    hint->setTextColor(kit::Color::gray());
    hint->setBackgroundColor(kit::Color::clear());
    view()->addSubview(hint);

    auto guide = std::make_shared<kit::ImageView>(
        kit::Rect((w - 280) / 2, hint->frame().maxY() + 10, w - 40, w / 4.5));
    guide->setImage(kit::Image::named("cameraprepare_guide"));
    view()->addSubview(guide);

    auto caption = std::make_shared<kit::Label>(kit::Rect(guide->frame().x(), guide->frame().maxY(), 40, 20));
    caption->setText(" ");
    caption->setTextColor(kit::Color::lightGray());
    caption->setFont(kit::Font::systemFont(13));
    caption->setTextAlignment(kit::TextAlignment::Center);
    view()->addSubview(caption);

    const double frameH = tall ? 247 : 220;
    // The frame keeps a 358:411 ratio. A height of 247 gives a width of about 215.1, and 220 gives
    // about 191.6.
    const double frameW = frameH * 358 / 411;
    centerPhotoImageView_ =
        std::make_shared<kit::ImageView>(kit::Rect((w - frameW) / 2, (tall ? 204 : 174) - o, frameW, frameH));
    centerPhotoImageView_->setImage(kit::Image::named("cameraprepare_guide_image"));
    centerPhotoImageView_->setBorderWidth(0.5);
    centerPhotoImageView_->setBorderColor(kStandardBlue);
    view()->addSubview(centerPhotoImageView_);

    auto capture = std::make_shared<kit::Button>(kit::Rect(0, 0, 60, 60));
    // The capture button is centred on the bottom edge of the photo frame, so it overlaps half of
    // it.
    capture->setCenter({w / 2, centerPhotoImageView_->frame().maxY()});
    capture->setImage(kit::Image::named("photo_btn_takeaphoto_normal"));
    capture->setImage(kit::Image::named("photo_btn_takeaphoto_pressed"), kit::kControlStateHighlighted);
    capture->addAction(kit::ControlEvent::TouchUpInside,
                       kit::weakCall(this, &PhotoVerifyViewController::photoBtnClicked));
    view()->addSubview(capture);

    // The button starts with a capture title, so a tap captures. Only after takePhoto does a tap
    // upload.
    enterBtn_ = QQButton::make(kit::Rect(60, capture->frame().maxY() + 10, w - 120, 35),
                               isOldPhone() ? kTakePhoto : kStartDetect,
                               kit::weakCall(this, &PhotoVerifyViewController::enterBtnClicked));
    view()->addSubview(enterBtn_);
}

void PhotoVerifyViewController::viewWillAppear(bool animated) {
    QQViewController::viewWillAppear(animated);
    // enterBtnClicked disables the button during an upload. Coming back to this screen, for
    // example from the capture, turns it on again, and the upload replies rely on this. Dropping
    // the picker here is why the crop callbacks check imagePicker_ before using it.
    imagePicker_.reset();
    enterBtn_->setEnabled(true);
}

void PhotoVerifyViewController::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    // Leaving the screen cancels every request that still has this screen as its delegate, so no
    // upload or poll reply arrives afterwards.
    kit::HttpRequest::cancelRequestsOfDelegate(this);
}

void PhotoVerifyViewController::back() {
    // On these models the screen sits in a navigation stack and goes back to its root. Elsewhere
    // it is presented modally, so it dismisses itself and posts kGoBackToRoot for whoever listens.
    if (isOldPhone()) {
        if (auto nav = navigationController()) nav->popToRoot(true);
        return;
    }
    dismissViewController(true);
    kit::NotificationCenter::defaultCenter().post(kGoBackToRoot);
}

void PhotoVerifyViewController::photoBtnClicked() {
    if (isOldPhone()) {
        using Source = kit::ImagePickerController::SourceType;
        // Without a camera the tap does nothing and shows no message.
        if (!kit::ImagePickerController::isSourceTypeAvailable(Source::Camera)) return;
        imagePicker_ = std::make_shared<kit::ImagePickerController>();
        imagePicker_->setDelegate(kit::weakOf(this));
        imagePicker_->setAllowsEditing(true);
        imagePicker_->setSourceType(Source::Camera);
        imagePicker_->setCameraDevice(kit::CaptureDevice::Position::Front);
        imagePicker_->setCameraOverlayView(makeCameraOverlay());
        presentViewController(imagePicker_, true);
        return;
    }
    // startDetect takes three blocks: one for a captured JPEG, an empty one, and one for a failure
    // with an optional reason.
    auto& manager = kit::LiveDetectViewManager::sharedManager(shared_from_this());
    manager.setPresentation(kit::LiveDetectViewManager::Presentation::Modal);
    manager.startDetect(
        kit::weakBlock<const kit::Data&>(
            this,
            [](PhotoVerifyViewController& self, const kit::Data& jpeg) {
                // The detect view is closed before the photo is taken. A JPEG that does not decode
                // gives a null image, which takePhoto ignores.
                kit::LiveDetectViewManager::sharedManager(self.shared_from_this()).closeDetectView();
                self.takePhoto(kit::Image::fromData(jpeg));
            }),
        [] {},
        kit::weakBlock<const std::optional<std::string>&>(
            this, [](PhotoVerifyViewController& self, const std::optional<std::string>& reason) {
                // A failure without a reason shows nothing and does not retry.
                if (!reason) return;
                kit::BlockAlert::show(
                    webtext::kTitle, *reason, kQuitDetect, {kDetectAgain},
                    kit::weakBlock<int>(&self, [](PhotoVerifyViewController& screen, int index) {
                        // Only index 1 restarts the capture, so the user can retry until a capture
                        // succeeds or they choose to quit.
                        if (index == 1) screen.photoBtnClicked();
                    }));
            }));
}

std::shared_ptr<kit::View> PhotoVerifyViewController::makeCameraOverlay() {
    const kit::Device device = kit::Device::current();
    const double w = device.width, h = device.height;
    const kit::Rect v = view()->bounds();
    // pageWidth is the view width less 20 points of margin. The close button and the title are
    // placed at fractions of the half-width c and the height vh.
    const double pageWidth = v.width() - 20, c = v.width() / 2, vh = v.height();

    // The overlay is kept in cameraOverlay_ so that closeCameraOverlay can remove it later.
    cameraOverlay_ = std::make_shared<kit::View>(kit::Rect(0, 40, w, 366));
    cameraOverlay_->setBackgroundColor(kit::Color::clear());
    cameraOverlay_->setAlpha(0.8);

    scrollView_ = std::make_shared<kit::ScrollView>(kit::Rect(10, 0, pageWidth, 363.5));
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(true);
    scrollView_->setContentSize(kit::Size{4 * pageWidth, 363.5});
    scrollView_->setCornerRadius(10);
    scrollView_->setBackgroundColor(kit::Color::whiteColor());
    // The delegate is set so that scrollViewDidEndDecelerating sees where paging stops.
    scrollView_->setDelegate(kit::weakOf(this));
    // Five pages in a content four pages wide: the last one lies beyond it.
    for (int i = 0; i < 5; ++i) {
        auto page = std::make_shared<kit::ImageView>(kit::Rect(i * pageWidth, 37, pageWidth, 300));
        page->setImage(kit::Image::named(std::to_string(i) + ".png"));
        scrollView_->addSubview(page);
    }
    cameraOverlay_->addSubview(scrollView_);

    auto close = std::make_shared<kit::Button>(kit::Rect(0, 0, 25, 25));
    close->setCenter(kit::Point{c / 4.7, vh / 20});
    close->setBackgroundImage(kit::Image::named("photoguide_close_btn"));
    close->setTitleColor(kit::Color::white(1, 0.4));
    close->setClipsToBounds(true);
    close->setCornerRadius(4);
    // The action fires on TouchDown, so the overlay closes as soon as the button is pressed,
    // without waiting for release.
    close->addAction(kit::ControlEvent::TouchDown, kit::weakCall(this, &PhotoVerifyViewController::closeCameraOverlay));
    cameraOverlay_->addSubview(close);

    auto title = std::make_shared<kit::Label>(kit::Rect(c / 1.6, vh / 24, w, 20));
    title->setText("拍照注意事项");
    title->setFont(kit::Font::boldSystemFont(20));
    title->setBackgroundColor(kit::Color::clear());
    cameraOverlay_->addSubview(title);

    // Added after the scroll view, so this picture lies on top of it. Its height follows the
    // device: a 480-point screen gives about 328.8.
    auto picture = std::make_shared<kit::ImageView>(kit::Rect(18, 0, 285, h / 1.46));
    picture->setImage(kit::Image::named("photoguide_5"));
    cameraOverlay_->addSubview(picture);
    return cameraOverlay_;
}

void PhotoVerifyViewController::closeCameraOverlay() {
    // Removes the overlay and drops both references. Called again while closed, it only resets
    // empty pointers.
    if (cameraOverlay_) cameraOverlay_->removeFromSuperview();
    cameraOverlay_.reset();
    scrollView_.reset();
}

void PhotoVerifyViewController::scrollViewDidEndDecelerating(kit::ScrollView& scrollView) {
    // The threshold is three page widths, using the same pageWidth formula as makeCameraOverlay.
    if (scrollView.contentOffset().x > 3 * (view()->bounds().width() - 20)) closeCameraOverlay();
}

void PhotoVerifyViewController::imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController& picker,
                                                                                  const kit::ImagePickerInfo& info) {
    auto crop = std::make_shared<LumoCropViewController>();
    crop->delegate = kit::weakOf(this);
    crop->image = info.originalImage;  // the unedited picture
    // The crop is pushed onto the picker's own stack, so the picker stays on screen until the crop
    // ends.
    crop->cropSize = kit::Size{640, 560};
    crop->isShowAvatarPendant = true;
    picker.push(crop, true);
}

void PhotoVerifyViewController::imagePickerControllerDidCancel(kit::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

void PhotoVerifyViewController::cropViewController(LumoCropViewController&, std::shared_ptr<kit::Image> croppedImage) {
    kit::Application::shared().setStatusBarHidden(false);
    auto picker = imagePicker_;  // showing this screen again forgets the member
    if (!picker) return;
    // The picker goes away without animation, and only then is the photo taken. If the screen is
    // gone by that time, the block does nothing.
    picker->dismissViewController(
        false, kit::weakBlock<>(this, [croppedImage](PhotoVerifyViewController& self) { self.takePhoto(croppedImage); }));
}

void PhotoVerifyViewController::cropViewControllerDidCancle(LumoCropViewController&) {
    auto picker = imagePicker_;
    if (!picker) return;
    // The crop is popped back to the camera, and then the whole picker is dismissed, leaving the
    // user on this screen.
    picker->pop(true);
    picker->dismissViewController(false);
}

void PhotoVerifyViewController::takePhoto(const std::shared_ptr<kit::Image>& image) {
    // A null image keeps the previous photo and the previous button title.
    if (!image) return;
    // The bitmap is kept for the upload and for recompressed(). photoImage_ is what
    // enterBtnClicked checks before it uploads.
    photoBitmap_ = photoBitmap(image);
    photoImage_ = kit::Image::fromBitmap(photoBitmap_);
    centerPhotoImageView_->setImage(photoImage_);
    enterBtn_->setTitle(kVerifyNow);
}

void PhotoVerifyViewController::backToCardVC() {
    // On these models a fresh card-name screen is pushed, without a back button and marked as
    // coming from a photo error. Elsewhere the screen simply dismisses itself.
    if (isOldPhone()) {
        auto card = std::make_shared<CardNameViewController_02>();
        card->hasBackBtn = false;
        card->isFromPhotoError = true;
        if (auto nav = navigationController()) nav->push(card, true);
        return;
    }
    dismissViewController(true);
}
