/*
 * Builds the crop editor screen: a full-screen black root view holding the LumoCropView, a
 * translucent top bar with a hint, and a bottom bar with cancel and save buttons. viewDidLoad
 * configures the crop view in a set order: first its two flags, then the picture, then the
 * proportion, then the outline. setImage starts the layout over, so the proportion and outline
 * that act on that layout come after it. viewWillAppear hides the navigation and status bars and
 * viewWillDisappear shows both again. Cancel and save only forward to the delegate while it still
 * exists, and neither dismisses the screen itself.
 */
#include "identity/LumoCropViewController.h"

#include "identity/LumoCropView.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Application.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "ui/QQButton.h"

namespace {
constexpr const char* kHint = "您可以手势放大或移动图像使其接近示例照片";
}

void LumoCropViewController::loadView() {
    // Full-screen layout: the editor lies under where the bars would be.
    const kit::Device device = kit::Device::current();
    setView(std::make_shared<kit::View>(kit::Rect(0, 0, device.width, device.height)));
}

void LumoCropViewController::viewDidLoad() {
    const double w = kit::Device::current().width;
    // The height comes from the root view, so the bottom bar sits at its foot; for a 667-point
    // view the bar starts at y 617.
    const double h = view()->bounds().height();
    view()->setBackgroundColor(kit::Color::black());
    view()->setClipsToBounds(true);

    cropView_ = LumoCropView::make(view()->bounds());
    cropView_->setIsShowAvatarPendant(isShowAvatarPendant);
    cropView_->setIsCropAIOBackgroud(isCropAIOBackgroud);
    view()->addSubview(cropView_);
    cropView_->setImage(image);
    // A cropSize height of zero or less skips fixProportion, which avoids a division by zero and
    // leaves the crop view's own proportion; a 3 x 4 cropSize gives r = 0.75.
    if (cropSize.height > 0) cropView_->fixProportion(cropSize.width / cropSize.height);
    if (isShowAvatarPendant) cropView_->addOutline();

    auto topBar = std::make_shared<kit::View>(kit::Rect(0, 0, w, 64));
    topBar->setBackgroundColor(kit::Color::black().withAlpha(0.7));
    auto hint = std::make_shared<kit::Label>(kit::Rect(60, 0, w - 120, 64));
    hint->setText(kHint);
    hint->setTextColor(kit::Color::whiteColor());
    hint->setFont(kit::Font::systemFont(16));
    hint->setTextAlignment(kit::TextAlignment::Center);
    // Zero lines lets the hint wrap over as many lines as the 64-point bar, w - 120 wide, can
    // hold.
    hint->setNumberOfLines(0);
    hint->setBackgroundColor(kit::Color::clear());
    topBar->addSubview(hint);
    view()->addSubview(topBar);

    auto bottomBar = std::make_shared<kit::View>(kit::Rect(0, h - 50, w, 50));
    bottomBar->setBackgroundColor(kit::Color::clear());
    bottomBar->addSubview(QQButton::make(kit::Rect(40, 10, 80, 30), "取消",
                                         kit::weakCall(this, &LumoCropViewController::cancel)));
    bottomBar->addSubview(QQButton::make(kit::Rect(w - 120, 10, 80, 30), "保存",
                                         kit::weakCall(this, &LumoCropViewController::save)));
    view()->addSubview(bottomBar);
}

void LumoCropViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) {
        lastNavigationBarFrame_ =
            kit::Rect(0, 0, nav->view()->bounds().width(), kit::NavigationController::kNavigationBarHeight);
        nav->setNavigationBarHidden(true, animated);
    }
    // The status bar is hidden even when there is no navigation controller.
    kit::Application::shared().setStatusBarHidden(true, animated);
}

void LumoCropViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    kit::Application::shared().setStatusBarHidden(false, animated);
}

void LumoCropViewController::cancel() {
    if (auto answer = delegate.lock()) answer->cropViewControllerDidCancle(*this);
}

void LumoCropViewController::save() {
    // croppedImage is null without a photo or when the frame lies wholly off it, and the delegate
    // receives that null as it is.
    if (auto answer = delegate.lock()) answer->cropViewController(*this, cropView_->croppedImage());
}
