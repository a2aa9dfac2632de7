#pragma once

#include "identity/PhoneVerificationScreen.h"

// "手机验证" without a way back: confirms the phone of an identity the shared record holds, then
// makes the whole identity persistent and asks for a new gesture password. Nothing opens it.
class PhoneGestureViewController : public PhoneVerificationScreen {
public:
    std::string className() const override { return "PhoneGestureViewController"; }

protected:
    std::string screenTitle() const override { return "手机验证"; }
    bool hasBackButton() const override { return false; }
    double codeHudSeconds() const override { return 0; }
    bool keepsRequestedPhone() const override { return false; }
    int helpBlanks() const override { return 58; }
    void codeReplyNotDictionary() override {}
    void bindSucceeded() override;
    void bindOtherState(const kit::Value& reply) override { bindRefused(reply); }
};
