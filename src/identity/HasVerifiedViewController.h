#pragma once

#include <memory>

#include "base/QQViewController.h"

class QQButton;

// "照片验证" in place of the photo step when the server already knows the identity entered: it
// shows the identity's photo and, on "确认认证", makes the identity this device's and opens the
// gesture lock.
class HasVerifiedViewController : public QQViewController {
public:
    std::string className() const override { return "HasVerifiedViewController"; }

    void viewDidLoad() override;
    void createUI();
    void resetVerifyBtnClicked();

    const std::shared_ptr<QQButton>& resetVerifyBtn() const { return resetVerifyBtn_; }

private:
    std::shared_ptr<QQButton> resetVerifyBtn_;
};
