/*
 * Builds the guide as a horizontally paged scroll view of three device-sized pictures. It places
 * the consent box, the terms link and the start button on the last page, using fractions of the
 * full content width. The consent state lives in the consent button's tag. The start button checks
 * that tag, stores the bundle version and build, and after a short delay presents the gesture lock
 * or the main tab screen. The terms link sets kUserOnlyShow, so the guide built after the
 * agreement jumps to its last page and clears the flag.
 */
#include "app/BootScreenController.h"

#include "app/QRMainViewController.h"
#include "base/SettingsKeys.h"
#include "identity/GesturePasswordController.h"
#include "identity/NotifyViewController.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"

namespace {

constexpr int kPages = 3;
constexpr double kHandOverDelay = 0.2;
constexpr const char* kAgreement = "《用户协议》";

// Small screens (480 points high or less) have their own pictures.
bool isSmallScreen() {
    // Heights are in points, so a 480-high screen uses the "hdpi" and "guide_%d" pictures.
    return kit::Device::current().height <= 480;
}

std::shared_ptr<kit::Image> boxImage(bool ticked) {
    std::string name = ticked ? "box_tick_" : "box_empty_";
    // A ticked box on a 568-high screen loads "box_tick_xhdpi".
    return kit::Image::named(name + (isSmallScreen() ? "hdpi" : "xhdpi"));
}

}  // namespace

void BootScreenController::viewDidLoad() {
    QQViewController::viewDidLoad();
    showScrollView();
}

void BootScreenController::showScrollView() {
    const auto device = kit::Device::current();
    const double W = device.width;
    const double H = device.height;

    scrollView_ = std::make_shared<kit::ScrollView>(kit::Rect(0, 0, W, H));
    // Three screens wide, for example 960 for a 320-wide device.
    scrollView_->setContentSize({kPages * W, H});
    scrollView_->setTag(kScrollViewTag);
    scrollView_->setPagingEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setIndicatorStyle(kit::ScrollViewIndicatorStyle::White);
    // The guide is its own scroll delegate, but its end-of-deceleration handler does nothing.
    scrollView_->setDelegate(std::weak_ptr<kit::ScrollViewDelegate>(kit::weakOf(this)));
    for (int i = 1; i <= kPages; ++i) {
        // image_ is overwritten on each pass and ends up holding the third page's picture.
        image_ = kit::Image::named(kit::format(isSmallScreen() ? "guide_%d" : "guide%d", i));
        // Page i starts at (i-1)·W, so with W = 320 the third page starts at 640.
        auto page = std::make_shared<kit::ImageView>(kit::Rect((i - 1) * W, 0, W, H));
        page->setImage(image_);
        scrollView_->addSubview(page);
    }
    view()->addSubview(scrollView_);

    auto& store = kit::Settings::standard();
    // A missing value does not equal kYES, so the jump happens only after the terms link set it.
    if (store.text(kUserOnlyShow) == std::optional<std::string>(kYES)) {
        // Back from the user agreement: straight to the last page.
        store.set(kUserOnlyShow, kNO);
        auto content = scrollView_->contentSize();
        // A rect near the bottom-right end of the content brings the last page into view without
        // animation; no deceleration follows, so the handler is called by hand.
        scrollView_->scrollRectToVisible({content.width - 5, content.height - 5, 50, 50}, false);
        scrollViewDidEndDecelerating(*scrollView_);
    }

    // Positions are fractions of the whole content width so that the buttons fall on the last
    // page: with W = 320, "立即体验" sits at 960·195/256 = 731.25, which is 91.25 into the third page.
    const double contentWidth = kPages * W;

    auto experience = std::make_shared<kit::Button>(kit::Rect(contentWidth * 195 / 256, H * 44 / 64, 140, 45),
                                                    kit::ButtonType::Custom);
    experience->setTitle("立即体验");
    experience->setTitleColor(kit::Color::whiteColor());
    experience->setBackgroundColor(kit::Color::clear());
    experience->titleLabel()->setFont(kit::Font::systemFont(17));
    experience->setCornerRadius(10);
    experience->setClipsToBounds(true);
    experience->setBorderColor(kit::Color::whiteColor());
    experience->setBorderWidth(1);
    experience->addAction(kit::ControlEvent::TouchUpInside,
                          kit::weakCall(this, &BootScreenController::btnClickExperience, experience.get()));
    scrollView_->addSubview(experience);

    auto agreement = std::make_shared<kit::Button>(
        kit::Rect(contentWidth * 203 / 256, H * 102 / 128, 150, 40), kit::ButtonType::Custom);
    const auto agreementFont = kit::Font::systemFont(16);
    agreement->setTitle(kAgreement);
    agreement->setTitleColor(kit::Color::whiteColor());
    agreement->setBackgroundColor(kit::Color::clear());
    agreement->titleLabel()->setFont(agreementFont);
    agreement->addAction(kit::ControlEvent::TouchUpInside,
                         kit::weakCall(this, &BootScreenController::btnClickUserAgreement, agreement.get()));
    {
        // The four characters between the book-title marks are underlined.
        const double whole = agreementFont.sizeOfText(kAgreement).width;
        const double mark = agreementFont.sizeOfText("《").width;
        const double inner = agreementFont.sizeOfText("用户协议").width;
        const double baseline = (40 + agreementFont.lineHeight()) / 2;
        // The title is centred in the 150-wide button, so the text starts at (150 − whole)/2 and
        // the line skips one mark. With whole = 96, mark = 16 and inner = 64, the line runs from x
        // = 43 for 64 points, half a line-height below the button's centre.
        auto underline = std::make_shared<kit::View>(kit::Rect((150 - whole) / 2 + mark, baseline, inner, 1));
        underline->setBackgroundColor(kit::Color::whiteColor());
        // Taps pass through the line to the button.
        underline->setUserInteractionEnabled(false);
        agreement->addSubview(underline);
    }
    scrollView_->addSubview(agreement);

    Igree_ = std::make_shared<kit::Button>(kit::Rect(contentWidth * 191 / 256, H * 102 / 128, 80, 40),
                                           kit::ButtonType::Custom);
    Igree_->setTitle("我同意");
    Igree_->setTitleColor(kit::Color::whiteColor());
    Igree_->setTitleColor(kit::Color::gray(), kit::kControlStateHighlighted);
    Igree_->setImage(boxImage(true));
    Igree_->setBackgroundColor(kit::Color::clear());
    Igree_->titleLabel()->setFont(kit::Font::systemFont(16));
    // The box starts ticked, with tag 0.
    Igree_->setTag(0);
    Igree_->addAction(kit::ControlEvent::TouchUpInside,
                      kit::weakCall(this, &BootScreenController::btnClickIgree, Igree_.get()));
    scrollView_->addSubview(Igree_);
}

void BootScreenController::btnClickIgree(kit::Button*) {
    Igree_->setTitle("我同意");
    // Each tap flips the tag between 0 and 1 and swaps the picture to match; the title is reset
    // every time.
    if (Igree_->tag() != 0) {
        Igree_->setImage(boxImage(true));
        Igree_->setTag(0);
    } else {
        Igree_->setImage(boxImage(false));
        Igree_->setTag(1);
    }
}

void BootScreenController::btnClickExperience(kit::Button*) {
    // With the box unticked only the alert shows, and nothing is stored.
    if (Igree_->tag() != 0) {
        kit::AlertView::show("提示", "请阅读《用户协议》并勾选我同意", {"确定"});
        return;
    }
    auto& store = kit::Settings::standard();
    auto& bundle = kit::Bundle::main();
    // These are the values FirstJumpTo compares at launch, so the guide does not show again until
    // the version or build changes.
    store.set(kUserversion, bundle.shortVersion());
    store.set(kUserbuild, bundle.build());
    kit::MainQueue::after(kHandOverDelay, kit::weakCall(this, &BootScreenController::intoMainVC));
}

void BootScreenController::intoMainVC() {
    std::shared_ptr<kit::ViewController> first;
    // The same choice FirstJumpTo makes for an unchanged version.
    if (kit::Settings::standard().has(kUserGesturePassword))
        first = std::make_shared<GesturePasswordController>();
    else
        first = std::make_shared<QRMainViewController>(0);
    // The guide stays the window's root underneath for the rest of the run.
    presentViewController(kit::NavigationController::make(first), false);
}

void BootScreenController::btnClickUserAgreement(kit::Button*) {
    auto notify = std::make_shared<NotifyViewController>();
    // The page opens in its disclaimer-only mode, as the user agreement.
    notify->didonlyshowdisclaimer = true;
    // The flag is set before the push and is read when a guide next builds its pages.
    kit::Settings::standard().set(kUserOnlyShow, kYES);
    // Outside a navigation stack nothing opens, but the flag stays set.
    if (auto nav = navigationController()) nav->push(notify, true);
}

void BootScreenController::scrollViewDidEndDecelerating(kit::ScrollView&) {}
