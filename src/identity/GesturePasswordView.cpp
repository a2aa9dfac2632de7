/*
 * Builds the gesture pad's subviews and forwards its two text buttons to the lock. create first
 * makes the view under shared ownership. build then lays out the dot grid, the drawing view over
 * it, the status label, the logo and the buttons. Only after that are the drawing view's
 * touch-begin delegate and the button actions wired. Sizes and offsets depend on whether the
 * screen is taller than 480 and whether the system version is 7 or above.
 */
#include "identity/GesturePasswordView.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Image.h"

namespace {
constexpr double kDot = 70;
constexpr double kDotStep = 106;
}  // namespace

std::shared_ptr<kit::Image> GesturePasswordView::logo() {
    return kit::Image::named("signin_logo");
}

std::shared_ptr<GesturePasswordView> GesturePasswordView::create(kit::Rect frame) {
    auto pad = std::make_shared<GesturePasswordView>(frame);
    pad->build();
    // A weak reference can only be made once the pad is held by a shared pointer, so this wiring
    // lives in create rather than in the constructor.
    pad->tentacleView_->setTouchBeginDelegate(std::weak_ptr<TouchBeginDelegate>(pad));
    pad->forgetButton_->addAction(kit::ControlEvent::TouchDown,
                                  kit::weakCall(pad.get(), &GesturePasswordView::forget));
    pad->changeButton_->addAction(kit::ControlEvent::TouchDown,
                                  kit::weakCall(pad.get(), &GesturePasswordView::change));
    return pad;
}

GesturePasswordView::GesturePasswordView(kit::Rect frame) : kit::View(frame) {}

void GesturePasswordView::build() {
    const kit::Rect frame = this->frame();
    const kit::Device device = kit::Device::current();
    const bool tall = device.height > 480;
    const double s = device.systemMajor() >= 7 ? 20 : 0;
    const double w = frame.width(), h = frame.height();
    setBackgroundColor(kit::Color::clear());

    // A 320-square container centred across the pad; on taller screens its top is 110 above the
    // middle plus s, otherwise 80 above it.
    auto container =
        std::make_shared<kit::View>(kit::Rect(w / 2 - 160, tall ? h / 2 - 110 + s : h / 2 - 80, 320, 320));
    for (int i = 0; i < 9; ++i) {
        // Dot i sits in column i % 3 and row i / 3, 106 apart: dot 5 is at (229, 106), and the
        // last dot ends at 299 across and 282 down, inside the container.
        auto dot = std::make_shared<GesturePasswordButton>(
            kit::Rect((i % 3) * kDotStep + 17, (i / 3) * kDotStep, kDot, kDot));
        // The tag is the dot's grid index, 0 to 8.
        dot->setTag(i);
        container->addSubview(dot);
        buttonArray_.push_back(dot);
    }
    addSubview(container);

    // It has the container's frame, so the drawing view and the dots share one coordinate space.
    tentacleView_ = std::make_shared<TentacleView>(container->frame());
    tentacleView_->setButtonArray(buttonArray_);
    addSubview(tentacleView_);

    state_ = std::make_shared<kit::Label>(
        kit::Rect(w / 2 - 140, (tall ? h / 2 - 150 + s : h / 2 - 120) - 20, 280, 30));
    state_->setBackgroundColor(kit::Color::clear());
    state_->setTextAlignment(kit::TextAlignment::Center);
    state_->setFont(kit::Font::systemFont(16));
    addSubview(state_);

    // The logo's y follows the width, not the height.
    imgView_ = std::make_shared<kit::ImageView>(
        kit::Rect(w / 2 - 95, tall ? w / 2 - 140 + s : w / 2 - 125, 200, 70));
    imgView_->setImage(logo());
    imgView_->setBackgroundColor(kit::Color::clear());
    imgView_->setCornerRadius(5);
    imgView_->setBorderColor(kit::Color::whiteColor());
    imgView_->setBorderWidth(0);
    imgView_->setClipsToBounds(true);
    addSubview(imgView_);

    const double buttonY = tall ? h / 2 + 210 + s : h / 2 + 215;
    auto textButton = [&](double x, const char* title) {
        auto button = std::make_shared<kit::Button>(kit::Rect(x, buttonY, 120, 30));
        button->setTitle(title);
        button->setTitleColor(kit::Color::whiteColor());
        button->titleLabel()->setFont(kit::Font::systemFont(14));
        button->setBackgroundColor(kit::Color::clear());
        addSubview(button);
        return button;
    };
    // The two 120-wide buttons are symmetric about the centre with a 60 gap: the left one ends at
    // w/2 - 30 and the right one starts at w/2 + 30.
    forgetButton_ = textButton(w / 2 - 150, "忘记手势密码?");
    changeButton_ = textButton(w / 2 + 30, "修改账号密码");
}

void GesturePasswordView::gestureTouchBegin() {
    state_->setText("");
}

void GesturePasswordView::forget() {
    // Once the delegate is gone, a tap does nothing.
    if (auto delegate = gesturePasswordDelegate_.lock()) delegate->forget();
}

void GesturePasswordView::change() {
    if (auto delegate = gesturePasswordDelegate_.lock()) delegate->change();
}
