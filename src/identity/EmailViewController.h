#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// "安全邮箱": binds a first security mailbox. The app only submits the address with a new GUID
// (the MD5 of the local time); the server mails an activation link. An accepted submission keeps
// the GUID under kUserIdtimea, with which the app later asks for the mailbox state, and the
// address under kUserTelEmail; then the main tab screen comes back.
class EmailViewController : public QQViewController,
                            public kit::HttpRequestDelegate,
                            public kit::TextFieldDelegate {
public:
    static constexpr int kTagSubmit = 100;

    EmailViewController() = default;
    std::string className() const override { return "EmailViewController"; }

    void viewDidLoad() override;

    void makeUI();
    void initField();
    void getCodeBtnClickeda();
    // The key string, the "GUID" text and the tag are there for the callers' shape: the GUID is
    // made here and the tag is always 100.
    void GetEmailVerificationCodeWithIDCard(const std::optional<std::string>& idcard,
                                            const std::string& verifyString, const std::string& flag,
                                            const std::string& email, const std::string& guid, int tag);
    void requestFinished(kit::HttpRequest& request) override;
    void intoMainVC();

    // The local time as "YYYY-MM-dd-HH-mm-ss" (week-based year), in the device's time zone.
    static std::string getDate();
    // 32 upper-case hexadecimal digits of the MD5 of `text`; `no` does not enter the result.
    static std::string md5(const std::string& text, const std::optional<std::string>& no);
    // The same 32 upper-case digits as md5, `no` left out as there.
    static std::string md516(const std::string& text, const std::optional<std::string>& no);
    // 32 lower-case hexadecimal digits of the MD5 of `text`.
    static std::string getMd5_32Bit_String(const std::string& text);
    // Lower-case hexadecimal MD5 of `no` followed by `text`.
    static std::string md5HexDigest(const std::string& text, const std::string& no);
    // Seconds since 1970 that getDate reads (the system clock unless a test sets another).
    static void setCurrentTimeSource(std::function<double()> source);

    const std::shared_ptr<QQField>& emailField() const { return emailField_; }
    const std::shared_ptr<QQButton>& submitButton() const { return submitButton_; }

private:
    std::shared_ptr<kit::View> panel_;
    std::shared_ptr<QQField> emailField_;
    std::shared_ptr<QQButton> submitButton_;
    // What the running request sent: kept on acceptance.
    std::string sentGuid_;
    std::string sentEmail_;
};
