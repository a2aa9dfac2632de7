#pragma once

#include "identity/GestureRecoveryScreen.h"

// "验证身份证" after a forgotten gesture pattern, at the root of a stack of its own presented over
// the lock: the stored ID number typed again gives up the pattern.
class IDCardViewController_01 : public GestureRecoveryScreen {
public:
    IDCardViewController_01() = default;
    std::string className() const override { return "IDCardViewController_01"; }

    bool PassWordModel = false;  // set by the lock; nothing reads it

    void enterBtnClicked();

protected:
    std::string screenTitle() const override { return "验证身份证"; }
    std::string placeholder() const override { return "请输入身份证号"; }
    std::size_t characterLimit() const override { return 18; }
    void enterPressed() override { enterBtnClicked(); }
};
