#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "identity/CardNameViewController_02.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// "手机号验证": frees an ID number from the phone it was first bound to, so that the real-name
// check can go on with the phone verified on this device. The typed old number goes to
// "Appapi/UnbundingTel" (tag 100); once released, the real-name check runs again with the stored
// phone ("Appapi/CheckAllParams", tag 200) and routes the user as the name and ID screen does.
// Wrong numbers (the server's error 9038) are limited to three a day (kUserPhoneWrong, with the
// date of the last reset in kUserSystemTime).
class ChangePhoneViewController : public QQViewController,
                                  public kit::HttpRequestDelegate,
                                  public kit::TextFieldDelegate,
                                  public kit::AlertViewDelegate {
public:
    static constexpr int kTagUnbind = 100;
    static constexpr int kTagCheck = 200;
    // Alert tags of the re-check's routing answers.
    static constexpr int kAlertPhoneUnverified = CardNameViewController_02::kAlertPhoneUnverified;
    static constexpr int kAlertPhoneTaken = CardNameViewController_02::kAlertPhoneTaken;
    static constexpr int kAlertPhoneChange = CardNameViewController_02::kAlertPhoneChange;

    ChangePhoneViewController() = default;
    std::string className() const override { return "ChangePhoneViewController"; }

    std::string idCard;  // the ID number from the opener's field
    std::string Name;    // the name from the opener's field

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void getCodeBtnClickeda();

    void requestFinished(kit::HttpRequest& request) override;
    // A request that gets no answer: its spinner goes and the user is told to try again later.
    void requestFailed(kit::HttpRequest& request) override;
    void alertView(kit::AlertView& alertView, int buttonIndex) override;

    const std::shared_ptr<QQField>& phoneField() const { return phoneField_; }
    const std::shared_ptr<QQButton>& enterBtn() const { return enterBtn_; }
    const std::shared_ptr<kit::View>& bgView() const { return bgView_; }

    // "手机号码错误，您已经3次错误，…" followed by the customer-service number of the configuration.
    static std::string threeErrorsText();
    // Today on the device's clock and time zone, as kUserSystemTime keeps it ("yyyy-MM-dd").
    static std::string today();

private:
    void createUI();
    void unbindFinished(const std::optional<kit::Value>& reply);
    void countWrongNumber(const std::string& message);
    void recheck();
    void recheckFinished(const std::optional<kit::Value>& reply);
    void openPhotoStep();
    void pushPhoneCode(bool animated);

    std::shared_ptr<kit::View> bgView_;
    std::shared_ptr<QQField> phoneField_;
    std::shared_ptr<QQButton> enterBtn_;
    double offsetH_ = 0;
};
