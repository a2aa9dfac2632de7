/*
 * Runs the venue-code scanner screen. On load it sizes its layout for the system version and
 * screen height, rewrites the stored MAC text, and builds the bar, scan frame, hint and a line
 * moved by a repeating timer. Each time the screen appears, a fresh camera session starts behind
 * those views; when it disappears, the session stops and its preview is removed. The first QR
 * delivery stops the camera and pushes a TwoCodeResultViewController, which is marked successful
 * and given the code only when the text starts with the venue prefix.
 */
#include "venue/TwoCodeViewController.h"

#include "base/SettingsKeys.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "venue/TwoCodeResultViewController.h"

namespace {
constexpr const char* kDefaultTitle = "扫一扫";
constexpr const char* kHint = "请将二维码放于扫描框内";
constexpr const char* kVenuePrefix = "QZVCODE";
constexpr const char* kVenueAccepted = "认证通过";
constexpr const char* kUnreadable = "抱歉，不能识别您的二维码。";
constexpr const char* kRequesting = "正在请求，请稍后";
// The line moves once per tick, so a full sweep of kLineSteps steps takes 110 × 0.02 = 2.2 s each
// way.
constexpr double kLineStep = 0.02;
constexpr int kLineSteps = 110;  // 220 points in steps of 2
constexpr std::size_t kMacLength = 17;

// Within the first 17 characters of the stored MAC text every "-" becomes ":".
void rewriteMutableMac() {
    auto& store = kit::Settings::standard();
    auto mac = store.text(kUserMutableMac);
    if (!mac) return;  // nobody stores one: absent stays absent
    // With a stored "AA-BB-CC-DD-EE-FF" the loop yields "AA:BB:CC:DD:EE:FF"; a dash at index 17 or
    // later stays, and the text is written back and logged even when nothing changed.
    for (std::size_t i = 0; i < mac->size() && i < kMacLength; ++i)
        if ((*mac)[i] == '-') (*mac)[i] = ':';
    store.set(kUserMutableMac, *mac);
    kit::Log::write(*mac);
}
}  // namespace

TwoCodeViewController::TwoCodeViewController() = default;

// The timer and camera session may still be running if the screen goes away without
// backButtonClick or viewWillDisappear having run, so both are stopped here too.
TwoCodeViewController::~TwoCodeViewController() {
    if (timer_) timer_->invalidate();
    if (session_) session_->stopRunning();
}

void TwoCodeViewController::viewDidLoad() {
    const kit::Device device = kit::Device::current();
    // Below system 7, offsetH_ of 20 raises the hint and line by 20 points and lengthens the frame
    // image by the same; screens 480 points tall or less also raise the line by a further 30
    // through lineOriginY_.
    offsetH_ = device.systemMajor() >= 7 ? 0 : 20;
    lineOriginY_ = device.height > 480 ? 0 : 30;
    rewriteMutableMac();
    addNavBar();
}

void TwoCodeViewController::addNavBar() {
    const kit::Device device = kit::Device::current();
    const bool modern = device.systemMajor() >= 7;
    // From system 7 on, the bar also covers the 20-point status bar: it is 64 tall with its
    // contents at y 20, otherwise 44 tall at y 0.
    const double h = modern ? 64 : 44, y = modern ? 20 : 0;
    const double w = device.width, sh = device.height;
    auto root = view();

    auto bar = std::make_shared<kit::View>(kit::Rect(0, 0, root->bounds().width(), h));
    bar->setBackgroundColor(kit::Color::white(0, 0.7));
    root->addSubview(bar);

    auto titleLabel = std::make_shared<kit::Label>(kit::Rect(60, y, w - 120, 44));
    titleLabel->setTextAlignment(kit::TextAlignment::Center);
    titleLabel->setBackgroundColor(kit::Color::clear());
    titleLabel->setTextColor(kit::Color::whiteColor());
    titleLabel->setFont(kit::Font::systemFont(20));
    titleLabel->setText(title().empty() ? kDefaultTitle : title());
    bar->addSubview(titleLabel);

    auto backImage = kit::Image::named("navigationBar_back_btn");
    auto back = std::make_shared<kit::Button>(kit::Rect(0, y, backImage->size().width + 20, 44));
    back->setImage(backImage, kit::kControlStateNormal);
    back->setImage(backImage, kit::kControlStateHighlighted);
    back->addAction(kit::ControlEvent::TouchUpInside,
                    kit::weakCall(this, &TwoCodeViewController::backButtonClick));
    bar->addSubview(back);

    // The frame image starts under the bar and is pinned top-left rather than scaled, so screens
    // over 480 points get the taller picture.
    auto frame = std::make_shared<kit::ImageView>(kit::Rect(0, h, w, sh - h + offsetH_));
    frame->setContentMode(kit::ContentMode::TopLeft);
    frame->setImage(
        kit::Image::named(sh > 480 ? "qrcode_scan_bg_Green_iphone5.png" : "qrcode_scan_bg_Green.png"));
    root->addSubview(frame);

    auto hint = std::make_shared<kit::Label>(kit::Rect(0, 400 - offsetH_, w, 20));
    hint->setText(kHint);
    hint->setTextAlignment(kit::TextAlignment::Center);
    hint->setTextColor(kit::Color::whiteColor());
    hint->setFont(kit::Font::systemFont(18));
    hint->setBackgroundColor(kit::Color::clear());
    root->addSubview(hint);

    // The 220-point line starts centred at y 130, shifted up by offsetH_ and lineOriginY_;
    // animation1 recomputes this same origin plus 2 × num_.
    line_ = std::make_shared<kit::ImageView>(kit::Rect((w - 220) / 2, 130 - offsetH_ - lineOriginY_, 220, 2));
    line_->setImage(kit::Image::named("qrcode_scan_light_green"));
    root->addSubview(line_);

    // The timer starts at load, so the line moves even before the camera session starts and after
    // it stops.
    timer_ = kit::Timer::repeating(kLineStep, kit::weakCall(this, &TwoCodeViewController::animation1));
}

void TwoCodeViewController::animation1() {
    const double w = kit::Device::current().width;
    // num_ counts from 0 up to kLineSteps and back. At num_ 110 the line is 220 points below its
    // start and upOrdown_ flips to true; the next ticks move it back until num_ reaches 0.
    num_ += upOrdown_ ? -1 : 1;
    line_->setFrame(kit::Rect((w - 220) / 2, 130 - offsetH_ + 2 * num_ - lineOriginY_, 220, 2));
    if (!upOrdown_ && num_ >= kLineSteps) upOrdown_ = true;
    if (upOrdown_ && num_ <= 0) upOrdown_ = false;
}

void TwoCodeViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    readQRcode();
}

void TwoCodeViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    stopCamera();
}

void TwoCodeViewController::readQRcode() {
    auto input = kit::CaptureDeviceInput::deviceInput(kit::CaptureDevice::defaultVideoDevice());
    if (!input) {
        kit::Log::write("没有摄像头-" + input.error());
        return;
    }
    // A new output and session are built on every appearance, because stopCamera only stops the
    // old ones. The preview goes in at index 0 so the bar, frame, hint and line stay above it.
    output_ = std::make_shared<kit::CaptureMetadataOutput>();
    output_->setMetadataObjectsDelegate(kit::weakOf(this));
    auto session = std::make_shared<kit::CaptureSession>();
    session->addInput(*input);
    session->addOutput(output_);
    output_->setMetadataObjectTypes({kit::kMetadataObjectTypeQRCode});

    previewLayer_ = kit::CaptureVideoPreviewLayer::layerWithSession(session);
    previewLayer_->setFrame(view()->bounds());
    view()->insertSubview(previewLayer_, 0);

    // Cleared before the session starts, so a screen shown again after a scan accepts a new code.
    handling_ = false;
    session->startRunning();
    session_ = session;
}

void TwoCodeViewController::stopCamera() {
    if (session_) session_->stopRunning();
    if (previewLayer_) previewLayer_->removeFromSuperview();
}

void TwoCodeViewController::captureOutput(kit::CaptureMetadataOutput&,
                                          const std::vector<kit::MetadataObject>& objects) {
    // A code already on its way: later deliveries of the same camera run change nothing.
    if (handling_) return;
    stopCamera();
    std::string described;
    for (const auto& object : objects)
        described += object.type + " " + object.stringValue.value_or("(null)") + "\n";
    kit::Log::write(described);
    // An empty delivery ends the scan too; the camera comes back when the screen shows again.
    if (objects.empty()) return;
    handling_ = true;

    // Only the first object's text is used. A code with no text or without the venue prefix still
    // opens a result screen, as a failure page showing kUnreadable.
    strverifyCode_ = objects.front().stringValue;
    auto result = std::make_shared<TwoCodeResultViewController>();
    if (strverifyCode_ && strverifyCode_->starts_with(kVenuePrefix)) {
        kit::Log::write("++++" + *strverifyCode_);
        // The HUD is not hidden here; it is still showing when the result screen is pushed.
        kit::ProgressHUD::show(kRequesting);
        result->isSuccessful = true;
        result->verifyCode = strverifyCode_;
        result->resultCode = kVenueAccepted;
    } else {
        result->isSuccessful = false;
        result->resultCode = kUnreadable;
    }
    if (auto nav = navigationController()) nav->push(result, true);
}

void TwoCodeViewController::backButtonClick() {
    if (timer_) timer_->invalidate();
    if (auto nav = navigationController()) nav->pop(true);
}

void TwoCodeViewController::addToolBar() {
    const kit::Device device = kit::Device::current();
    const double w = device.width, sh = device.height;
    auto bar = std::make_shared<kit::View>(kit::Rect(0, sh - 100, w, 100));
    bar->setBackgroundColor(kit::Color::white(0, 0.7));
    view()->addSubview(bar);

    struct Look {
        const char* normal;
        const char* highlighted;
    };
    const Look looks[] = {{"qrcode_scan_btn_photo_nor.png", "qrcode_scan_btn_photo_down"},
                          {"qrcode_scan_btn_flash_nor", "qrcode_scan_btn_flash_down"},
                          {"qrcode_scan_btn_myqrcode_nor", "qrcode_scan_btn_myqrcode_down"}};
    const kit::Size size = kit::Image::named(looks[0].normal)->size();
    // Four equal gaps surround three buttons as wide as the first image: with w 320 and a 60-point
    // image, gap 35 puts them at x 35, 130 and 225.
    const double gap = (w - 3 * size.width) / 4;
    for (int i = 0; i < 3; ++i) {
        auto button = std::make_shared<kit::Button>(
            kit::Rect(gap + i * (size.width + gap), 10, size.width, size.height));
        button->setImage(kit::Image::named(looks[i].normal), kit::kControlStateNormal);
        button->setImage(kit::Image::named(looks[i].highlighted), kit::kControlStateHighlighted);
        button->setTag(10 + i);
        button->addAction(kit::ControlEvent::TouchUpInside, [weak = kit::weakOf(this), raw = button.get()] {
            if (auto self = weak.lock()) self->btnClicked(*raw);
        });
        bar->addSubview(button);
    }
}

void TwoCodeViewController::btnClicked(kit::Button&) {}
