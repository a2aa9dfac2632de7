/*
 * Lays out the photo instructions from top to bottom: each text gets a label measured to its
 * height, the sample picture follows the last one, and 我知道了 sits near the bottom. A running y ties
 * these together, so a longer text moves the picture down. The button either pops back or, when
 * the screen was opened from the photo screen, dismisses it and posts kIntoCamera.
 */
#include "identity/PhotoHelpViewController.h"

#include <algorithm>

#include "kit/foundation/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "ui/QQButton.h"

namespace {
constexpr const char* kIntoCamera = "k_IntoCameraControlVC";
constexpr const char* kTexts[] = {
    "为提高照片认证率，请您按如下要求进行拍照：",  "1、将头发整理好，长发者应露出两耳，刘海不遮挡额头；",
    "2、不要戴眼镜，拍摄背景简单最好；",           "3、顺着光线方向拍摄、避免逆光、侧光及强曝光；",
    "4、相机正对被拍摄者人脸，水平高度保持一致；", "合格照片示例：",
};
constexpr double kSmallScreenHeight = 480;
constexpr double kMaxTextHeight = 1000;
}  // namespace

void PhotoHelpViewController::viewDidLoad() {
    addNavBarWithTitle("拍照说明", !isFromPhotoVC, false, false,
                       kit::weakBlock(this, [](PhotoHelpViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    const kit::Device device = kit::Device::current();
    const bool tall = device.height > kSmallScreenHeight;
    const kit::Size v = view()->bounds().size;
    const kit::Font measure = kit::Font::systemFont(tall ? 16 : 15);

    // The first label starts at 64 on short screens; on tall ones it starts at 84, or at 54 below
    // system version 7.
    double y = !tall ? 64 : (systemVersion() >= 7 ? 84 : 54);
    for (const char* text : kTexts) {
        // Each height is capped at 1000 and padded by 10, and y advances by the same h + 10, so
        // the labels never overlap.
        const double h = std::min(kMaxTextHeight, measure.sizeOfText(text, v.width - 30).height);
        auto label = std::make_shared<kit::Label>(kit::Rect(15, y, v.width - 30, h + 10));
        label->setText(text);
        label->setNumberOfLines(0);
        label->setBackgroundColor(kit::Color::clear());
        // In the font it was measured with: the label's own, larger font would cut the last line off
        // on tall screens.
        label->setFont(measure);
        view()->addSubview(label);
        textLabels_.push_back(label);
        y += h + 10;
    }

    auto picture = kit::Image::named("photodemo");
    // A 300 x 240 picture shows as 250 x 200 on tall screens and as 200 x 160 on short ones,
    // centred across the device width.
    const double shrink = tall ? 1.2 : 1.5;
    const kit::Size size{picture->size().width / shrink, picture->size().height / shrink};
    samplePicture_ = std::make_shared<kit::ImageView>(
        kit::Rect((device.width - size.width) / 2, y + 5, size.width, size.height));
    samplePicture_->setImage(picture);
    view()->addSubview(samplePicture_);

    closeBtn_ = QQButton::make(kit::Rect(60, v.height - 40, device.width - 120, 30), "我知道了",
                               kit::weakCall(this, &PhotoHelpViewController::btnClick));
    view()->addSubview(closeBtn_);
}

void PhotoHelpViewController::btnClick() {
    if (!isFromPhotoVC) {
        if (auto nav = navigationController()) nav->pop(true);
        return;
    }
    // The post runs in the dismissal's completion, with the value true.
    dismissViewController(
        false, [] { kit::NotificationCenter::defaultCenter().post(kIntoCamera, nullptr, kit::Value(true)); });
}
