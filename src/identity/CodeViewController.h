#pragma once

#include "identity/GestureRecoveryScreen.h"

// "手机号": gives up a forgotten gesture pattern when the user types the bound phone number again.
class CodeViewController : public GestureRecoveryScreen {
public:
    CodeViewController() = default;
    std::string className() const override { return "CodeViewController"; }

    void enterBtnClicked();

protected:
    std::string screenTitle() const override { return "手机号"; }
    std::string placeholder() const override { return "请输入手机号"; }
    std::size_t characterLimit() const override { return 11; }
    void enterPressed() override { enterBtnClicked(); }
};
