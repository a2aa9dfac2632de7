#pragma once

#include <memory>
#include <string>

#include "base/QQViewController.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// The real-name step: name and ID-card number, checked on the device, then sent with the bound
// phone number to "Appapi/CheckAllParams". The answer routes the user to the confirmation of an
// identity the server already knows, to the photo step, back to the SMS step, to the phone change
// or to the main tab screen.
class CardNameViewController_02 : public QQViewController,
                                  public kit::HttpRequestDelegate,
                                  public kit::TextFieldDelegate,
                                  public kit::AlertViewDelegate {
public:
    CardNameViewController_02() = default;
    std::string className() const override { return "CardNameViewController_02"; }

    // Set by the opener before the screen shows.
    bool hasBackBtn = false;        // YES: back follows certBackBtn; NO: back opens the SMS step
    bool certBackBtn = false;       // with hasBackBtn: back presents the main tab screen
    bool isFromPhotoError = false;  // YES: both fields start with the shared record's name and ID

    // Alert tags of the routing answers.
    static constexpr int kAlertPhoneUnverified = 9011;
    static constexpr int kAlertPhoneTaken = 9026;
    static constexpr int kAlertPhoneChange = 9037;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void createUI();
    void enterBtnClicked();
    void gobacktoroot();
    void sendPostRequestWithidcard(const std::string& idcard, const std::string& name, const std::string& tel,
                                   const std::string& mac, const std::string& telPromptType);

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, std::size_t location, std::size_t length,
                                       const std::string& replacement) override;
    void alertView(kit::AlertView& alertView, int buttonIndex) override;

    void keyboardWasShown(const kit::Notification& notification);
    void keyboardWillBeHidden(const kit::Notification& notification);

    const std::shared_ptr<QQField>& nameField() const { return nameField_; }
    const std::shared_ptr<QQField>& idCardField() const { return idCardField_; }
    const std::shared_ptr<QQButton>& enterBtn() const { return enterBtn_; }
    const std::shared_ptr<kit::View>& bgView() const { return bgView_; }

    // A refused check: 9011, 9026 and 9037 ask where to go next (alerts tagged with the code, answered
    // by `delegate`); any other refusal is told in the standard alert. The phone change routes the same.
    static void routeRefusal(const kit::Value& reply, const std::weak_ptr<kit::AlertViewDelegate>& delegate);

private:
    void back();
    void pushPhoneCode(bool animated);
    void presentMainTabs();
    void openPhotoStep();

    std::shared_ptr<kit::View> bgView_;
    std::shared_ptr<QQField> nameField_;
    std::shared_ptr<QQField> idCardField_;
    std::shared_ptr<QQButton> enterBtn_;
    double offsetH_ = 0;
    double keyHeight_ = 0;
    kit::NotificationCenter::Observation gobacktorootObserver_;
    kit::NotificationCenter::Observation keyboardShowObserver_;
    kit::NotificationCenter::Observation keyboardHideObserver_;
};
