#include "ui/CheckBox.h"

#include "kit/ui/Image.h"

CheckBox::CheckBox() : kit::Button(kit::ButtonType::Custom) {
    setExclusiveTouch(true);
    setImage(kit::Image::named("check_icon.png"));
    setImage(kit::Image::named("uncheck_icon.png"), kit::kControlStateSelected);
    // The box holds its own action, so the action cannot outlive it.
    addAction(kit::ControlEvent::TouchUpInside, [this] { checkboxBtnChecked(); });
}

std::shared_ptr<CheckBox> CheckBox::initWithDelegate(const std::weak_ptr<void>&) {
    return make();
}

void CheckBox::checkboxBtnChecked() {
    setSelected(!isSelected());
}
