#include "ui/CheckBox.h"

#include "kit/ui/Image.h"

CheckBox::CheckBox() : kit::Button(kit::ButtonType::Custom) {
    setImage(kit::Image::named("check_icon.png"));
    setImage(kit::Image::named("uncheck_icon.png"), kit::kControlStateSelected);
    // The box holds its own action, so the action cannot outlive it.
    addAction(kit::ControlEvent::TouchUpInside, [this] { checkboxBtnChecked(); });
}

void CheckBox::checkboxBtnChecked() {
    setSelected(!isSelected());
}
