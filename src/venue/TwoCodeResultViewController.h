#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "ui/QQButton.h"

// Carries a scanned venue code through the operator and shows the outcome: asks how this user
// pays at this venue, then consumes at once, offers the first-use coin gift, pays with coins
// behind the pay password, or offers the counter or a charge. A finished payment returns to the
// root screen after 5 s; the server's error 9024 logs the user out locally.
class TwoCodeResultViewController : public QQViewController,
                                    public kit::HttpRequestDelegate,
                                    public kit::AlertViewDelegate {
public:
    // Page kinds; kinds 1, 3 and 4 return to the root after 5 s.
    enum Consumptype { kPlain = 0, kPaidByClient = 1, kGiftReceived = 2, kPaidByApp = 3, kAlreadyPaid = 4 };

    std::string className() const override { return "TwoCodeResultViewController"; }
    void viewDidLoad() override;

    // Set by the opener before the screen is shown.
    // YES with a verifyCode or isPass: a venue code to process; YES without either: a success page
    // showing resultCode (the second scanner consumed already); NO: a failure page showing it.
    bool isSuccessful = false;
    std::optional<std::string> isPass;      // a venue code to pay by app at once (pay-password screen)
    std::optional<std::string> verifyCode;  // the scanned venue code
    std::optional<std::string> resultCode;  // the page's text when there is no code to process

    void CheckConsumpteModelWithverifyCode(const std::optional<std::string>& code,
                                           const std::optional<std::string>& idcard);
    void sendPostRequestWithIDCard(const std::optional<std::string>& idcard,
                                   const std::optional<std::string>& verifyCode,
                                   const std::optional<std::string>& mac);
    void SigninGiveCoinWithCoinType(const std::optional<std::string>& idcard, const std::string& type);
    void AppConsumeWithIDCard(const std::optional<std::string>& code,
                              const std::optional<std::string>& idcard,
                              const std::optional<std::string>& mac);
    void GetPassWordWithIdCard(const std::optional<std::string>& idcard);

    // Adds a result page over whatever the screen shows already.
    void MakeUISuccess(bool success, const std::optional<std::string>& message, int type);

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;
    void alertView(kit::AlertView& alertView, int buttonIndex) override;

    void backToRootVC();
    void tryBtnClick();

    const std::optional<std::string>& NsCode() const { return NsCode_; }
    const std::shared_ptr<QQButton>& tryBtn() const { return tryBtn_; }

private:
    void checkReplied(const kit::Value& reply);
    void passwordReplied(const kit::Value& reply);
    void refused(const kit::Value& reply);
    void openPayPassword(bool create);

    std::optional<std::string> NsCode_;
    std::shared_ptr<QQButton> tryBtn_;  // of the last failure page
};
