/*
 * Builds the more panel's buttons and captions once, after construction, and turns each tap into a
 * call on the delegate it holds weakly. Buttons and captions sit in 60-point slots along one row.
 * The location button and caption are kept in fields but never added as subviews, so only two
 * slots show.
 */
#include "support/chat/input/DXChatBarMoreView.h"

#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"

namespace {

constexpr const char* kCameraTitle = "相机";
constexpr const char* kPhotoTitle = "图片";
constexpr const char* kLocationTitle = "位置";

// A 60-point square button at x, 10 points from the top, showing `picture` and, while pressed, the
// same name with "Selected" added.
std::shared_ptr<kit::Button> panelButton(double x, const std::string& picture) {
    auto button = std::make_shared<kit::Button>(kit::Rect{x, 10, 60, 60});
    button->setImage(kit::Image::named(picture));
    button->setImage(kit::Image::named(picture + "Selected"), kit::kControlStateHighlighted);
    return button;
}

// The caption under a picture: plain text, as a label is (a finger on it is the screen's).
std::shared_ptr<kit::Label> panelLabel(double x, const std::string& text) {
    auto label = std::make_shared<kit::Label>(kit::Rect{x, 70, 60, 20});
    label->setText(text);
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setFont(kit::Font::systemFont(14));
    label->setTextColor(kit::Color::gray());
    label->setBackgroundColor(kit::Color::clear());
    return label;
}

}  // namespace

DXChatBarMoreView::DXChatBarMoreView(kit::Rect frame, int) : kit::View(frame) {}

// build runs only here, so a panel made with the constructor alone stays empty.
std::shared_ptr<DXChatBarMoreView> DXChatBarMoreView::make(kit::Rect frame, int type) {
    auto view = std::make_shared<DXChatBarMoreView>(frame, type);
    view->build();
    return view;
}

void DXChatBarMoreView::build() {
    setBackgroundColor(kit::Color::clear());
    // Room for four 60-point slots and five equal gaps. At width 320 the gap is 16, which puts the
    // camera at x 16, the library at 92 and the location slot at 168.
    double gap = (bounds().width() - 240) / 5;

    // The buttons are ours: they cannot outlive the panel.
    takePicButton_ = panelButton(gap, "chatBar_colorMore_camera");
    takePicButton_->addAction(kit::ControlEvent::TouchUpInside, [this] { takePicAction(); });
    addSubview(takePicButton_);
    addSubview(panelLabel(gap, kCameraTitle));

    photoButton_ = panelButton(2 * gap + 60, "chatBar_colorMore_photo");
    photoButton_->addAction(kit::ControlEvent::TouchUpInside, [this] { photoAction(); });
    addSubview(photoButton_);
    addSubview(panelLabel(2 * gap + 60, kPhotoTitle));

    // Made like the others but never shown: the panel offers only the camera and the library.
    locationButton_ = panelButton(3 * gap + 120, "chatBar_colorMore_location");
    locationButton_->addAction(kit::ControlEvent::TouchUpInside, [this] { locationAction(); });
    locationLabel_ = panelLabel(3 * gap + 120, kLocationTitle);

    // The height is forced to 100 after the subviews are placed, so the 80 that the input bar
    // passes is not kept.
    kit::Rect f = this->frame();
    setFrame({f.x(), f.y(), f.width(), 100});
}

// Without a live delegate a tap does nothing.
void DXChatBarMoreView::takePicAction() {
    if (auto d = delegate_.lock()) d->moreViewTakePicAction(*this);
}

void DXChatBarMoreView::photoAction() {
    if (auto d = delegate_.lock()) d->moreViewPhotoAction(*this);
}

void DXChatBarMoreView::locationAction() {
    if (auto d = delegate_.lock()) d->moreViewLocationAction(*this);
}
