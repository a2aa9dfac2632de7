#pragma once

#include <memory>

#include "kit/ui/Button.h"

// A tick box: each tap flips it. Its pictures are the other way round from what one expects:
// "check_icon" shows while it is not selected and "uncheck_icon" while it is, so setChecked(true)
// leaves it unselected.
class CheckBox : public kit::Button {
public:
    // Made without a delegate: the box reports to no one, callers read isSelected().
    CheckBox();
    static std::shared_ptr<CheckBox> make() { return std::make_shared<CheckBox>(); }
    std::string className() const override { return "CheckBox"; }

    void checkboxBtnChecked();
    void setChecked(bool checked) { setSelected(!checked); }
};
