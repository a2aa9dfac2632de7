/*
 * Decorates the camera picker with a photo guide once its view loads. A dimming layer covers the
 * whole picker, a white, rounded, paged scroll view shows four image pages, and a small close
 * button dismisses the picker. These views are created in that order, so the guide and button sit
 * above the shade. They are kept as members only so that the accessors can hand them out.
 */
#include "identity/ImagePickerViewController.h"

#include "kit/foundation/Format.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "ui/UIImageColor.h"

namespace {
constexpr int kPages = 4;
}

void ImagePickerViewController::viewDidLoad() {
    kit::ImagePickerController::viewDidLoad();
    const kit::Rect v = view()->bounds();

    shade_ = std::make_shared<kit::View>(v);
    // White level 0 with alpha 0.2 gives a light dark tint over the camera picture.
    shade_->setBackgroundColor(kit::Color::white(0, 0.2));
    view()->addSubview(shade_);

    // The guide is inset 30 points on each side; on a 320-point-wide view each page is 260 wide
    // and the content is 1040 wide.
    const double pageWidth = v.width() - 60;
    guide_ = std::make_shared<kit::ScrollView>(kit::Rect(30, 100, pageWidth, 300));
    guide_->setBackgroundColor(kit::Color::whiteColor());
    guide_->setCornerRadius(10);
    guide_->setClipsToBounds(true);
    guide_->setPagingEnabled(true);
    guide_->setShowsHorizontalScrollIndicator(true);
    // With paging enabled and the content exactly four page widths wide, each swipe moves by one
    // whole page.
    guide_->setContentSize({kPages * pageWidth, 300});
    for (int i = 0; i < kPages; ++i) {
        auto page = std::make_shared<kit::ImageView>(kit::Rect(i * pageWidth, 0, pageWidth, 300));
        // The pages use the images named "0.png" to "3.png", left to right.
        page->setImage(kit::Image::named(kit::format("%d.png", i)));
        guide_->addSubview(page);
    }
    view()->addSubview(guide_);

    close_ = std::make_shared<kit::Button>(kit::Rect(0, 0, 15, 15));
    close_->setBackgroundImage(kit::Image::named("photoguide_close_btn"));
    close_->setBackgroundImage(UIImageColor::imageWithColor(kit::Color::white(0.9), {15, 15}),
                               kit::kControlStateHighlighted);
    close_->setCornerRadius(4);
    close_->setClipsToBounds(true);
    close_->setTitleColor(kit::Color::white(0.4));
    // On a 320 x 568 view the centre works out to about (42.1, 135.2), which is near the guide's
    // top-left corner at (30, 100).
    close_->setCenter({v.midX() / 3.8, v.height() / 4.2});
    // TouchDown dismisses the picker as soon as the button is touched, not when the finger lifts.
    close_->addAction(kit::ControlEvent::TouchDown,
                      kit::weakCall(this, &ImagePickerViewController::closeClicked));
    view()->addSubview(close_);
}

void ImagePickerViewController::closeClicked() {
    dismissViewController(true);
}
