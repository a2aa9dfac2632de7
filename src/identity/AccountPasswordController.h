#pragma once

#include <memory>
#include <string>

#include "base/QQViewController.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// "验证密码": checks the current password of the universal account before it may be changed. The
// server is asked for the account again ("Appapi/UserManage/createUser", tag 100) and the typed
// password is compared with the one in its answer. Five wrong entries (kUserLoginWrong) lock the
// check until the identity is verified again; "忘记密码?" starts that re-verification.
class AccountPasswordController : public QQViewController,
                                  public kit::HttpRequestDelegate,
                                  public kit::TextFieldDelegate,
                                  public kit::AlertViewDelegate {
public:
    static constexpr int kTagAccount = 100;
    static constexpr int kAlertLocked = 1;

    AccountPasswordController() = default;
    std::string className() const override { return "AccountPasswordController"; }

    void viewDidLoad() override;
    void makeUI();

    void EnterBtnClick();
    void forget();
    void backgroundTap();
    void CreateUserWithIdcard(const std::optional<std::string>& idcard);
    // The account-password recovery: the identity goes and its verification starts again.
    void Certification();

    void requestFinished(kit::HttpRequest& request) override;
    // Silent, as the answer's other failures are, but the confirm button comes back.
    void requestFailed(kit::HttpRequest& request) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, std::size_t location, std::size_t length,
                                       const std::string& replacement) override;
    void alertView(kit::AlertView& alertView, int buttonIndex) override;

    const std::shared_ptr<QQField>& AccountFld() const { return AccountFld_; }
    const std::shared_ptr<QQField>& OrPassFld() const { return OrPassFld_; }
    const std::shared_ptr<QQButton>& enterBtn() const { return enterBtn_; }
    const std::shared_ptr<kit::Button>& forgetBtn() const { return forgetBtn_; }

private:
    void checkAnswer(const kit::Value& reply);
    void countWrongEntry();

    std::shared_ptr<kit::ScrollView> scrollView_;
    std::shared_ptr<QQField> AccountFld_;
    std::shared_ptr<QQField> OrPassFld_;
    std::shared_ptr<QQButton> enterBtn_;
    std::shared_ptr<kit::Button> forgetBtn_;
};
