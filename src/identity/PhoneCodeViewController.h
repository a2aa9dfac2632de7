#pragma once

#include "identity/PhoneVerificationScreen.h"

// "手机号": the phone step of a real-name verification; after binding it goes on to the name and
// ID-card entry.
class PhoneCodeViewController : public PhoneVerificationScreen {
public:
    std::string className() const override { return "PhoneCodeViewController"; }

protected:
    std::string screenTitle() const override { return "手机号"; }
    double codeHudSeconds() const override { return 1; }
    int helpBlanks() const override { return 77; }
    void codeReplyNotDictionary() override;
    void bindSucceeded() override;
    void bindOtherState(const kit::Value& reply) override { bindRefused(reply); }
};
