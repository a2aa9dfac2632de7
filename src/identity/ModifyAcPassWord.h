#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// "修改密码": the new universal-account password, typed twice, posted with
// "Appapi/UserManage/editPassword" (tag 100); once the server accepted it, the device keeps it
// (as a salted hash) and the user lands on the root screen. Opened only by AccountPasswordController.
class ModifyAcPassWord : public QQViewController,
                         public kit::HttpRequestDelegate,
                         public kit::TextFieldDelegate {
public:
    static constexpr int kTagEdit = 100;

    ModifyAcPassWord() = default;
    std::string className() const override { return "ModifyAcPassWord"; }

    void viewDidLoad() override;
    void makeUI();
    void EnterBtnClick();
    void EditPasswordWithIdcard(const std::optional<std::string>& idcard, const std::string& password);

    void requestFinished(kit::HttpRequest& request) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, std::size_t location, std::size_t length,
                                       const std::string& replacement) override;

    const std::shared_ptr<QQField>& MfPassFld() const { return MfPassFld_; }
    const std::shared_ptr<QQField>& RePassFld() const { return RePassFld_; }
    const std::shared_ptr<QQButton>& enterBtn() const { return enterBtn_; }

private:
    std::shared_ptr<QQField> MfPassFld_;
    std::shared_ptr<QQField> RePassFld_;
    std::shared_ptr<QQButton> enterBtn_;
    // The new password between the request and its answer.
    std::string Loginpassword_;
};
