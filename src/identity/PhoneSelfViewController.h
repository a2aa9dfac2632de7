#pragma once

#include "identity/PhoneVerificationScreen.h"

// "手机验证": verifies the phone alone; after binding it shows the main tab screen.
class PhoneSelfViewController : public PhoneVerificationScreen {
public:
    std::string className() const override { return "PhoneSelfViewController"; }

protected:
    std::string screenTitle() const override { return "手机验证"; }
    double codeHudSeconds() const override { return 2; }
    int helpBlanks() const override { return 62; }
    void codeReplyNotDictionary() override {}
    void bindSucceeded() override;
    void bindOtherState(const kit::Value&) override {}
};
