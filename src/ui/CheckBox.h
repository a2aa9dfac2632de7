#pragma once

#include <memory>

#include "kit/ui/Button.h"

// A tick box: each tap flips it. Its pictures are the other way round from what one expects:
// "check_icon" shows while it is not selected and "uncheck_icon" while it is, so setChecked(true)
// leaves it unselected. It takes touches exclusively: a second finger elsewhere does not cut its
// tap short.
class CheckBox : public kit::Button {
public:
    CheckBox();
    // The delegate is not kept: the box reports to no one, callers read isSelected().
    static std::shared_ptr<CheckBox> initWithDelegate(const std::weak_ptr<void>& delegate);
    static std::shared_ptr<CheckBox> make() { return std::make_shared<CheckBox>(); }
    std::string className() const override { return "CheckBox"; }

    void checkboxBtnChecked();
    void setChecked(bool checked) { setSelected(!checked); }
};
