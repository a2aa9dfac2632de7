#pragma once

#include <memory>

#include "base/QQViewController.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Label.h"

class QQButton;

// "免责声明": where every verification starts. "同意使用" leads to the SMS step, or, with a
// verified phone already stored, to the name and ID step with an offer to verify another phone.
// Shown from the guide pages as the plain user agreement, it leads back into the guide instead.
class NotifyViewController : public QQViewController, public kit::AlertViewDelegate {
public:
    std::string className() const override { return "NotifyViewController"; }

    // YES: the page is the guide's user agreement only.
    bool didonlyshowdisclaimer = false;

    void viewDidLoad() override;
    void btnClick();
    void alertView(kit::AlertView& alertView, int buttonIndex) override;
    // Nothing is left to do once the phone-reuse alert has gone.
    void alertViewDidDismiss(kit::AlertView& alertView, int buttonIndex) override;

    const std::shared_ptr<kit::Label>& textlabel() const { return textlabel_; }

private:
    std::shared_ptr<kit::Label> textlabel_;
    std::shared_ptr<QQButton> agreeBtn_;
};
