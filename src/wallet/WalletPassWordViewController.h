#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextField.h"

// The pay password ("消费密码"): six digits that guard paying a venue with coins and giving coins
// away. One instance is one step of a flow — create (enter, enter again), change (old, new, new
// again) or verify before a payment — and each step pushes the next as a new instance. The
// server keeps the password; the device keeps its MD5 under kUserPayword, written as the new
// password is sent, and allows five wrong entries per server day (kUserPassWrong, kUserCurrentTime).
class WalletPassWordViewController : public QQViewController,
                                     public kit::HttpRequestDelegate,
                                     public kit::TextFieldDelegate,
                                     public kit::AlertViewDelegate {
public:
    // Request tags.
    static constexpr int kTagEdit = 100;
    static constexpr int kTagTime = 200;
    static constexpr int kTagSet = 300;
    // Delegate alert tags.
    static constexpr int kAlertPay = 0;
    static constexpr int kAlertCreateMismatch = 1;
    static constexpr int kAlertWrong = 2;
    static constexpr int kAlertChanged = 3;
    static constexpr int kAlertChangeMismatch = 4;
    static constexpr int kDigits = 6;
    static constexpr int kTriesPerDay = 5;

    // The step an instance runs, chosen once when it loads.
    enum class Step { CreateFirst, CreateConfirm, Verify, ChangeOld, ChangeNew, ChangeConfirm };

    WalletPassWordViewController() = default;
    std::string className() const override { return "WalletPassWordViewController"; }

    // Set by the opener before the push.
    std::optional<std::string> FirstPass;  // the digits of the previous step (confirmation steps)
    bool RePassState = false;              // YES: the new-password steps of a change
    bool isVerifyPW = false;               // YES: the screen guards a payment
    bool isGivePW = false;                 // with isVerifyPW: a coin gift, else a venue check-in
    std::optional<std::string> QrCode;     // the venue code the check-in pays for
    bool isAuthen = false;                 // YES: a creation's confirmation posts the change call

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void makeUI(const std::optional<std::string>& firstPass, bool rePassState);

    bool shouldChangeCharactersInRange(kit::TextField& field, std::size_t location, std::size_t length,
                                       const std::string& replacement) override;

    // The three requests: digests go out as the server expects them (MD5 hex).
    void SetPaymentPwdWithIdCard(const std::optional<std::string>& idcard, const std::string& password);
    void editPaymentPwdWithIdCard(const std::optional<std::string>& idcard, const std::string& password);
    // Posts the key text as the call's only field, unsigned.
    void GetTimeCodeWithverifyString(const std::string& verifyString);

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    // Compares what was typed with the stored digest, given the tries left (decimal text).
    void VerifyPassword(const std::optional<std::string>& remaining);

    void alertView(kit::AlertView& alertView, int buttonIndex) override;

    void intoUpVC();
    void forget();
    void Certification();

    // 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
    static std::string md5(const std::string& text);

    Step step() const { return step_; }
    const std::shared_ptr<kit::Label>& downlabel() const { return downlabel_; }
    const std::shared_ptr<kit::Button>& forgetButton() const { return forgetButton_; }
    const std::shared_ptr<kit::TextField>& passcodeTextField() const { return _passcodeTextField; }
    // Box k (0-based) of the six that show how many digits were typed.
    const std::shared_ptr<kit::TextField>& digitBox(int k) const;

private:
    Step chooseStep() const;
    void back();
    // What the step does once six digits stand in the field.
    void sixDigitsTyped();
    // The day check of a time reply, then the comparison.
    void serverTimeArrived(const kit::Value& reply);
    // A new instance carrying this one's payment settings, for the next step.
    std::shared_ptr<WalletPassWordViewController> nextStep() const;
    void pushStep(const std::shared_ptr<WalletPassWordViewController>& next, bool animated);
    void pushResultScreen(bool animated);
    void showLockAlert();

    Step step_ = Step::CreateFirst;
    std::string typedString;
    // The digest of the six digits a verification checks once the server's day is known.
    std::optional<std::string> checkedDigest_;
    // The six boxes, first to last.
    static std::shared_ptr<kit::TextField> WalletPassWordViewController::*const kDigitBoxes[kDigits];
    // The step's call (time, set or change) is out: its answer acts on the entry, so a second six
    // digits typed meanwhile must not send another (each answer would pay or save again).
    bool callUnderWay_ = false;
    // The step's check passed or its password was saved and the next screen is open: this step
    // acts no further.
    bool checkPassed_ = false;
    std::shared_ptr<kit::Label> downlabel_;
    std::shared_ptr<kit::Button> forgetButton_;
    std::shared_ptr<kit::TextField> _firstDigitTextField, _secondDigitTextField, _thirdDigitTextField,
        _fourthDigitTextField, _fifthDigitTextField, _sixDigitTextField;
    std::shared_ptr<kit::TextField> _passcodeTextField;
};
