#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// What the two phone verification screens share: the number and code fields, "获取验证码" with its
// 90-second resend countdown, "下一步", the code request ("Appapi/SmsSendNew", tag 100) and the
// binding ("Appapi/BindingTel", tag 200). The server returns the code it sent by SMS; the typed
// code is compared with it here, then the number is bound and stored under kUserTelPhone. What
// happens after binding, and a few texts, differ per screen.
class PhoneVerificationScreen : public QQViewController,
                                public kit::HttpRequestDelegate,
                                public kit::TextFieldDelegate {
public:
    static constexpr int kTagCode = 100;
    static constexpr int kTagBind = 200;
    static constexpr int kCountdownSeconds = 90;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void makeUI();
    void initField();
    void tapButton();
    void getCodeBtnClicked();
    void enterBtnClicked();
    void timeFireMethod();
    void popViewController();

    // The code request and the binding. Whatever comes in the further arguments (content, send
    // time, MAC, IMEI, IMSI, tag), only "tel" and "idcard" go out, with tags 100 and 200.
    void sendGetCodePostRequestWithIDCard(const std::optional<std::string>& idcard, const std::string& tel,
                                          const std::optional<std::string>& content,
                                          const std::optional<std::string>& sendTime, int tag);
    void sendNotifySuccessPostRequestWithIDCard(const std::optional<std::string>& idcard,
                                                const std::string& tel, const std::optional<std::string>& mac,
                                                const std::optional<std::string>& imei,
                                                const std::optional<std::string>& imsi, int tag);

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, std::size_t location, std::size_t length,
                                       const std::string& replacement) override;

    void registerForKeyboardNotifications();
    void keyboardWasShown(const kit::Notification& notification);
    void keyboardWillBeHidden(const kit::Notification& notification);

    const std::shared_ptr<QQField>& phoneField() const { return phoneField_; }
    const std::shared_ptr<QQField>& codeField() const { return codeField_; }
    const std::shared_ptr<QQButton>& getCodeBtn() const { return getCodeBtn_; }
    const std::shared_ptr<QQButton>& enterBtn() const { return enterBtn_; }
    const std::shared_ptr<kit::View>& bgView() const { return bgView_; }
    std::int64_t verifyCode() const { return verifyCode_; }
    // The number is already known: the screen shows the shared record's number, fixed, and asks
    // for a code as it opens. Set before the screen loads.
    bool hasVerified() const { return hasVerified_; }
    void setHasVerified(bool hasVerified) { hasVerified_ = hasVerified; }
    int sixtyTime() const { return sixtyTime_; }
    double keyHeight() const { return keyHeight_; }

protected:
    // Per screen: the bar title and its back button, how long the code request's HUD stays (0:
    // until the reply), whether the number a code was asked for is kept and must be the one
    // confirmed, how many blanks follow the help text, what a code reply that is not JSON shows,
    // and what follows each bind reply.
    virtual std::string screenTitle() const = 0;
    virtual bool hasBackButton() const { return true; }
    virtual double codeHudSeconds() const = 0;
    virtual bool keepsRequestedPhone() const { return true; }
    virtual int helpBlanks() const = 0;
    virtual void codeReplyNotDictionary() = 0;
    virtual void bindSucceeded() = 0;
    // A bind reply whose "state" is neither 0 nor 1.
    virtual void bindOtherState(const kit::Value& reply) = 0;
    // The refusal of a bind reply: its message, or "验证失败，请重新认证" and a pop 2.5 s later;
    // with a known number always "绑定失败，原因未知".
    void bindRefused(const kit::Value& reply);
    // The number as typed.
    std::string typedPhone() const;

private:
    void startCountdown();
    void stopCountdown();
    // "获取验证码" / "重新获取" takes touches again, in white on blue; the number field is editable.
    void enableCodeButton(const std::string& title);

    std::shared_ptr<kit::View> bgView_;
    std::shared_ptr<QQField> phoneField_;
    std::shared_ptr<QQField> codeField_;
    std::shared_ptr<QQButton> getCodeBtn_;
    std::shared_ptr<QQButton> enterBtn_;
    std::shared_ptr<kit::Button> sendremind_;
    std::int64_t verifyCode_ = 0;
    bool hasVerified_ = false;
    // Whether a code reply has arrived on this screen: until then no typed code passes.
    bool codeArrived_ = false;
    int sixtyTime_ = 0;
    std::shared_ptr<kit::Timer> sixtyCountTimer_;
    double offsetH_ = 0;
    double keyHeight_ = 0;
    kit::NotificationCenter::Observation keyboardShowObserver_;
    kit::NotificationCenter::Observation keyboardHideObserver_;
};
