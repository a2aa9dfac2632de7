#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// "修改安全邮箱": replaces the bound security mailbox. The old address must match the one kept
// under kUserTelEmail; the new one goes to the server with the GUID of the binding
// (kUserIdtimea). An accepted change keeps the new address; then the main tab screen comes back.
class AmendEmailViewController : public QQViewController,
                                 public kit::HttpRequestDelegate,
                                 public kit::TextFieldDelegate {
public:
    static constexpr int kTagSubmit = 100;

    AmendEmailViewController() = default;
    std::string className() const override { return "AmendEmailViewController"; }

    void viewDidLoad() override;

    void makeAmendEmailUI();
    void initFieldA();
    void getCodeBtnClickeda();
    // The key string, the "GUID" text and the tag are there for the callers' shape: the stored
    // GUID is sent and the tag is always 100.
    void GetAmendEmailVerificationCodeWithIDCard(const std::optional<std::string>& idcard,
                                                 const std::string& verifyString, const std::string& flag,
                                                 const std::string& email, const std::string& guid, int tag);
    void requestFinished(kit::HttpRequest& request) override;
    void intoMainVC();

    const std::shared_ptr<QQField>& EmailField() const { return EmailField_; }
    const std::shared_ptr<QQField>& AmendEmail() const { return AmendEmail_; }
    const std::shared_ptr<QQButton>& submitButton() const { return submitButton_; }

private:
    std::shared_ptr<kit::View> panel_;
    std::shared_ptr<QQField> EmailField_;
    std::shared_ptr<QQField> AmendEmail_;
    std::shared_ptr<QQButton> submitButton_;
    // What the running request sent: kept on acceptance (no GUID when none was kept before).
    std::optional<std::string> sentGuid_;
    std::string sentEmail_;
};
