/*
 * Runs a barcode scan screen for venue codes: each time it appears, it presents a camera reader
 * with its own overlay, a sweeping line and a top bar with a back button. A reading whose text
 * starts with the venue prefix is posted to the web API as a consumption with the user's stored ID
 * card; any other reading opens a failure result screen. The server's answer opens a result
 * screen, while no usable reply or a failed request offers the reader again only after the user
 * confirms. The reader, the line timer and the sweep counters belong together, and forgetReader
 * drops them each time the reader leaves.
 */
#include "venue/IOS7DownScan_ViewController.h"

#include "base/SettingsKeys.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/TextEncoding.h"
#include "kit/foundation/Weak.h"
#include "kit/services/camera/BarcodeScanner.h"
#include "kit/ui/Application.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "venue/TwoCodeResultViewController.h"

#include <algorithm>

namespace {
constexpr const char* kDefaultTitle = "扫一扫";
constexpr const char* kHint = "请将二维码放于扫描框内";
constexpr const char* kVenuePrefix = "QZVCODE";
constexpr const char* kUnreadable = "抱歉，不能识别您的二维码。";
constexpr const char* kRequesting = "正在请求，请稍后";
constexpr const char* kScanFailed = "扫描失败，请稍后重试";
// The line moves every 0.02 s by 2 points per step, over 100 steps: 200 points down in 2 s, then
// back up.
constexpr double kLineStep = 0.02;
constexpr int kLineSteps = 100;

// Screens taller than 480 points get the tall frame picture.
const char* framePicture(double screenHeight) {
    return screenHeight > 480 ? "qrcode_scan_bg_Green_iphone5.png" : "qrcode_scan_bg_Green.png";
}
// A picture repeated over `bounds`, as a pattern colour fills a view's background. It lies under
// the camera picture, so it shows where the camera gives none.
std::shared_ptr<kit::ImageView> patternView(const char* name, kit::Rect bounds) {
    // Tiles the picture's pixels over the bounds at the picture's scale: a picture at scale 2 over
    // a 320 by 480 view fills a 640 by 960 bitmap.
    const auto tile = kit::Image::named(name);
    const kit::Bitmap& piece = tile->bitmap();
    const double scale = tile->scale();
    kit::Bitmap filled;
    filled.width = static_cast<int>(bounds.width() * scale);
    filled.height = static_cast<int>(bounds.height() * scale);
    filled.rgba.resize(static_cast<std::size_t>(filled.width) * filled.height * 4);
    // An empty tile leaves the bitmap all zeros, since resize zero-fills it.
    if (piece.width > 0 && piece.height > 0) {
        for (int y = 0; y < filled.height; ++y) {
            for (int x = 0; x < filled.width; ++x) {
                // Each target pixel takes the tile pixel at x modulo the tile width and y modulo
                // the tile height, and its four RGBA bytes are copied.
                const auto* from = &piece.rgba[(static_cast<std::size_t>(y % piece.height) * piece.width +
                                                static_cast<std::size_t>(x % piece.width)) *
                                               4];
                std::copy(from, from + 4, &filled.rgba[(static_cast<std::size_t>(y) * filled.width + x) * 4]);
            }
        }
    }
    auto view = std::make_shared<kit::ImageView>(bounds);
    view->setImage(kit::Image::fromBitmap(std::move(filled), scale));
    return view;
}

double lineTop() {
    // On system 7 and later the line starts 60 points into the frame, otherwise 50.
    return kit::Device::current().systemMajor() >= 7 ? 60 : 50;
}
}  // namespace

IOS7DownScan_ViewController::~IOS7DownScan_ViewController() {
    // The repeating timer is stopped together with the screen.
    if (timer_) timer_->invalidate();
}

void IOS7DownScan_ViewController::viewDidLoad() {
    // With offsetH_ at 0, the overlay covers the whole screen and the frame picture starts right
    // under the 64-point bar.
    offsetH_ = 0;
}

void IOS7DownScan_ViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // Hidden without animation, because addNavBar gives the reader its own 64-point bar.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    // Each appearance, including a return from a result screen, tries to bring the reader up
    // again.
    scanBtnAction();
}

kit::Rect IOS7DownScan_ViewController::getScanCrop(kit::Rect rect, kit::Rect bounds) {
    // Gives the rect as fractions of bounds; passing the reader view's bounds for both, as
    // presentReader does, gives {0, 0, 1, 1}, the whole view.
    return kit::Rect(rect.x() / bounds.width(), rect.y() / bounds.height(), rect.width() / bounds.width(),
                     rect.height() / bounds.height());
}

void IOS7DownScan_ViewController::scanBtnAction() {
    // The sweep restarts from the top even when a reader is already up.
    num_ = 0;
    upOrdown_ = false;
    if (reader_) return;
    // The reader is presented over this screen, which is in the window only once it has appeared.
    kit::MainQueue::async(kit::weakCall(this, &IOS7DownScan_ViewController::presentReader));
}

void IOS7DownScan_ViewController::presentReader() {
    auto nav = navigationController();
    // Only on a screen still on show and on top, and not while a reading is being consumed.
    if (reader_ || !isOnShow() || presentedViewController() ||
        (nav && nav->topViewController().get() != this) || kit::ProgressHUD::isVisible())
        return;
    const kit::Device device = kit::Device::current();
    const double sw = device.width, sh = device.height;

    reader_ = std::make_shared<kit::BarcodeReaderViewController>();
    // The reader reports readings and cancels to this screen through a weak reference.
    reader_->setReaderDelegate(kit::weakOf(this));
    reader_->setCameraFlashMode(kit::BarcodeReaderViewController::FlashMode::Off);
    reader_->portraitOnly = true;
    reader_->showsHelpOnFail = false;
    reader_->showsCameraControls = false;
    reader_->setShowsReaderControls(false);
    const kit::Rect bounds = reader_->readerView()->bounds();
    reader_->setScanCrop(getScanCrop(bounds, bounds));
    // Interleaved 2 of 5 codes are switched off in the reader's scanner.
    reader_->scanner().setEnabled(kit::Symbology::Interleaved2of5, false);

    bgView_ = std::make_shared<kit::View>(kit::Rect(0, 0, sw, sh - offsetH_));
    bgView_->setBackgroundColor(kit::Color::clear());
    reader_->readerView()->insertSubview(patternView("qrcode_scan_bar", reader_->readerView()->bounds()), 0);
    reader_->setCameraOverlayView(bgView_);
    const kit::Rect overlay = bgView_->frame();
    kit::Log::write(
        kit::format("+++{{%g, %g}, {%g, %g}}", overlay.x(), overlay.y(), overlay.width(), overlay.height()));

    // The frame starts under the 64-point bar and fills the rest of the screen.
    auto frame = std::make_shared<kit::ImageView>(kit::Rect(0, 64 - offsetH_, sw, sh - 64 + offsetH_));
    frame->setImage(kit::Image::named(framePicture(sh)));
    bgView_->addSubview(frame);

    // The line is 200 points wide and centred: on a 320-point screen it starts at x 60.
    line_ = std::make_shared<kit::ImageView>(kit::Rect((sw - 200) / 2, lineTop(), 200, 2));
    line_->setImage(kit::Image::named("qrcode_scan_light_green"));
    frame->addSubview(line_);

    auto hint = std::make_shared<kit::Label>(kit::Rect(0, 400, sw, 20));
    hint->setText(kHint);
    hint->setTextColor(kit::Color::whiteColor());
    hint->setTextAlignment(kit::TextAlignment::Center);
    hint->setNumberOfLines(0);
    hint->setBackgroundColor(kit::Color::clear());
    bgView_->addSubview(hint);

    addNavBar();
    // Any earlier timer is stopped first, so only one drives the line.
    if (timer_) timer_->invalidate();
    // The timer calls through a weak reference, so it does not keep this screen alive.
    timer_ = kit::Timer::repeating(kLineStep, kit::weakCall(this, &IOS7DownScan_ViewController::animation1));
    // The reader is shown without animation; once it is up, the status bar is shown in its
    // light-content style.
    presentViewController(reader_, false, [] {
        kit::Application::shared().setStatusBarHidden(false, true);
        kit::Application::shared().setStatusBarStyle(kit::StatusBarStyle::LightContent, true);
    });
}

void IOS7DownScan_ViewController::addNavBar() {
    const kit::Device device = kit::Device::current();
    const double sw = device.width, sh = device.height;
    auto readerView = reader_->readerView();
    auto bar = std::make_shared<kit::View>(kit::Rect(0, 0, readerView->bounds().width(), 64));
    // On system 7 and later the bar is translucent (white level 0, alpha 0.7); before that it is
    // solid black.
    bar->setBackgroundColor(device.systemMajor() >= 7 ? kit::Color::white(0, 0.7) : kit::Color::black());
    readerView->addSubview(bar);

    auto title = std::make_shared<kit::Label>(kit::Rect(60, 20, sw - 120, 44));
    title->setTextColor(kit::Color::whiteColor());
    title->setTextAlignment(kit::TextAlignment::Center);
    title->setBackgroundColor(kit::Color::clear());
    title->setFont(kit::Font::systemFont(20));
    // An empty screen title falls back to the default scan title.
    title->setText(this->title().empty() ? kDefaultTitle : this->title());
    bar->addSubview(title);

    auto backImage = kit::Image::named("navbar_ic_back_normal");
    // The back button is 20 points wider than its picture, which keeps it easier to hit.
    auto back = std::make_shared<kit::Button>(kit::Rect(0, 20, backImage->size().width + 20, 44));
    back->setImage(backImage, kit::kControlStateNormal);
    back->setImage(kit::Image::named("navbar_ic_back_pressed"), kit::kControlStateHighlighted);
    back->addAction(kit::ControlEvent::TouchUpInside,
                    kit::weakCall(this, &IOS7DownScan_ViewController::backButtonClick));
    bar->addSubview(back);

    // A frame on this screen's own view, behind the reader: the tall phone's picture on every
    // phone, drawn from the top left at its own size.
    auto frame = std::make_shared<kit::ImageView>(kit::Rect(0, 64, sw, sh - 64));
    frame->setContentMode(kit::ContentMode::TopLeft);
    frame->setImage(kit::Image::named("qrcode_scan_bg_Green_iphone5"));
    view()->addSubview(frame);
}

void IOS7DownScan_ViewController::animation1() {
    if (!line_) return;
    // num_ rises by 1 per tick on the way down and falls on the way up; at 100 the direction turns
    // up, at 0 back down.
    num_ += upOrdown_ ? -1 : 1;
    // The line's y is lineTop + 2 × num_: at num_ 100 it lies 200 points below its start, for
    // example at 260 with a top of 60.
    line_->setFrame(kit::Rect((kit::Device::current().width - 200) / 2, lineTop() + 2 * num_, 200, 2));
    if (!upOrdown_ && num_ >= kLineSteps) upOrdown_ = true;
    if (upOrdown_ && num_ <= 0) upOrdown_ = false;
}

void IOS7DownScan_ViewController::forgetReader() {
    // Detaching and dropping the reader lets scanBtnAction present a fresh one next time; the
    // timer and counters reset with it.
    if (reader_) reader_->removeFromParentViewController();
    reader_.reset();
    if (timer_) timer_->invalidate();
    timer_.reset();
    num_ = 0;
    upOrdown_ = false;
}

std::string IOS7DownScan_ViewController::readingText(const std::string& data) {
    // ZBar reads a code's UTF-8 bytes as Shift-JIS; going back to those bytes undoes that. Text
    // that converts but whose bytes are no UTF-8 reads as nothing (the failure page follows).
    auto bytes = kit::encodeText(data, "Shift_JIS");
    if (!bytes) return data;
    return kit::isValidUtf8(*bytes) ? *bytes : std::string();
}

void IOS7DownScan_ViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    kit::BarcodeReaderViewController& reader, const kit::BarcodeReaderInfo& info) {
    // The reader leaves before the reading is handled; presentReader will not bring it back while
    // the HUD shows.
    reader.dismissViewController(false);
    forgetReader();

    std::string text;
    if (info.image) {
        // The picture the reader returns is scanned again, and only the first symbol is used; no
        // picture or no symbol leaves the text empty, which leads to the failure page.
        const auto symbols = kit::BarcodeScanner().scan(info.image->bitmap());
        if (!symbols.empty()) text = readingText(symbols.front().data);
    }
    kit::Log::write(text);
    // Only venue-prefixed text is posted; the HUD shown here also keeps presentReader from
    // bringing the reader back until the reply arrives.
    if (text.starts_with(kVenuePrefix)) {
        kit::Log::write("++++" + text);
        kit::ProgressHUD::show(kRequesting);
        // The ID card comes from settings and may be absent; no MAC is sent.
        sendPostRequestWithIDCard(kit::Settings::standard().text(kUserIdCard), text, std::nullopt);
        return;
    }
    auto result = std::make_shared<TwoCodeResultViewController>();
    result->isSuccessful = false;
    result->resultCode = kUnreadable;
    // Pushed without animation; coming back to this screen makes it appear again, which restarts
    // the reader.
    if (auto nav = navigationController()) nav->push(result, false);
}

void IOS7DownScan_ViewController::imagePickerControllerDidCancel(kit::BarcodeReaderViewController& reader) {
    reader.dismissViewController(false);
    forgetReader();
    // A cancel leaves the scan screen as well.
    if (auto nav = navigationController()) nav->pop(true);
}

void IOS7DownScan_ViewController::sendPostRequestWithIDCard(const std::optional<std::string>& idcard,
                                                            const std::string& result,
                                                            const std::optional<std::string>& mac) {
    (void)mac;  // not posted
    // Posts the ID card and the reading, signed, under the names idcard and verifyCode, with this
    // screen as the weakly held receiver of the reply.
    WebApi::sendSigned("Appapi/ConsumeNew", {idcard, result}, {"idcard", "verifyCode"}, kit::weakOf(this), 0);
}

void IOS7DownScan_ViewController::requestFinished(kit::HttpRequest& request) {
    // The HUD goes first, so a later appearance can present the reader again.
    kit::ProgressHUD::dismiss();
    const auto reply = WebApi::replyDictionary(request);
    // Nothing to show, and the reader went with the reading, and with it the only way back. It
    // comes back on the user's word only: by itself it would read the code still in front of it and
    // post the consumption again, and a server that booked the visit before its answer went wrong
    // would book it twice.
    if (!reply) return offerTheReaderAgain();
    auto result = std::make_shared<TwoCodeResultViewController>();
    if (WebApi::succeeded(*reply)) {
        // Consumed: the result screen only shows the outcome (given a code it would check and
        // consume it again). A reply without "verify" shows an empty page, not "(null)".
        const kit::Value& verify = (*reply)["verify"];
        result->isSuccessful = true;
        result->resultCode = verify.isNone() ? std::string() : verify.description();
    } else {
        // The server's own words, or nothing when it gave none.
        result->isSuccessful = false;
        result->resultCode = WebApi::message(*reply, "");
    }
    if (auto nav = navigationController()) nav->push(result, false);
}

void IOS7DownScan_ViewController::requestFailed(kit::HttpRequest& request) {
    // The failure is logged before the HUD goes and the retry is offered.
    WebApi::logFailure(request);
    kit::ProgressHUD::dismiss();
    offerTheReaderAgain();
}

void IOS7DownScan_ViewController::offerTheReaderAgain() {
    kit::BlockAlert::show(
        webtext::kTitle, kScanFailed, webtext::kOK, {},
        kit::weakBlock<int>(this, [](IOS7DownScan_ViewController& self, int) { self.scanBtnAction(); }));
}

void IOS7DownScan_ViewController::backButtonClick() {
    kit::Log::write("wwwwwwww");
    // Here the reader is dismissed with animation, unlike on the other paths; it is then forgotten
    // and this screen popped.
    if (reader_) reader_->dismissViewController(true);
    forgetReader();
    if (auto nav = navigationController()) nav->pop(true);
}

void IOS7DownScan_ViewController::btnClicked(kit::Button& sender) {
    // Toggling the button's selected state sets the flash, on when selected; with no reader, only
    // the state changes.
    sender.setSelected(!sender.isSelected());
    if (reader_)
        reader_->setCameraFlashMode(sender.isSelected() ? kit::BarcodeReaderViewController::FlashMode::On
                                                        : kit::BarcodeReaderViewController::FlashMode::Off);
}
