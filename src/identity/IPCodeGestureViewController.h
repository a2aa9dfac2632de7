#pragma once

#include "identity/GestureRecoveryScreen.h"

// "验证身份证" after the third wrong gesture pattern: the stored ID number typed again gives up the
// pattern. With isConsumption (which no opener sets) it gives up the pay password instead and
// leads to creating a new one.
class IPCodeGestureViewController : public GestureRecoveryScreen {
public:
    IPCodeGestureViewController() = default;
    std::string className() const override { return "IPCodeGestureViewController"; }

    bool isConsumption = false;

    void enterBtnClicked2();

protected:
    std::string screenTitle() const override { return "验证身份证"; }
    std::string placeholder() const override { return "请输入身份证号"; }
    std::size_t characterLimit() const override { return 18; }
    void enterPressed() override { enterBtnClicked2(); }
};
