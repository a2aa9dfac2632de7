#pragma once

#include <memory>
#include <optional>
#include <string>

#include "identity/GesturePasswordView.h"
#include "kit/ui/ViewController.h"

// The gesture lock. With a stored pattern it checks the drawn one (verify mode); without one it
// asks for a new pattern twice and stores it (set-up mode). A right or newly saved pattern leads
// to the main tab screen. From verify mode a forgotten pattern or the third wrong try leads to the
// identity re-check, and with isNotStart the account password can be changed.
//
// The store never holds the pattern itself (GesturePasswordHash). The lock expects to sit in a
// navigation stack: its recovery and account screens are pushed onto it.
class GesturePasswordController : public kit::ViewController,
                                  public VerificationDelegate,
                                  public ResetDelegate,
                                  public GesturePasswordDelegate {
public:
    GesturePasswordController() = default;
    std::string className() const override { return "GesturePasswordController"; }

    // Set by the opener before the screen shows: YES shows "修改账号密码" in verify mode.
    bool isNotStart = false;
    // Declared by the lock's openers but set by none of them; the lock acts as with NO.
    bool isChangePassword = false;
    int state = 0;
    int result = 0;

    // The full-screen picture behind the pad.
    static std::shared_ptr<kit::Image> backdrop();
    // Keeps what the lock's first frame takes longest to make (its backdrop enlarged to the screen,
    // its logo decoded) while the holder lives: a screen that opens the lock again and again holds
    // it, and a repeat opening shows at once.
    static std::shared_ptr<const void> keepPictures();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The pad of each mode.
    void verify();
    void reset();

    bool verification(const std::string& pattern) override;
    bool resetPassword(const std::string& pattern) override;
    void forget() override;
    void change() override;

    void intoMainVC();
    // Recovery after a forgotten pattern, and after the third wrong try.
    void intoIDCardVC();
    void intoIDCardViewC();

    const std::shared_ptr<GesturePasswordView>& gesturePasswordView() const { return gesturePasswordView_; }
    int errorNumber() const { return errorNumber_; }

private:
    // Replaces the pad on show (an earlier pad would otherwise stay beneath and show through).
    std::shared_ptr<GesturePasswordView> newPad();
    // The main tab screen a second after a right or newly saved pattern.
    void openMainSoon();

    int errorNumber_ = 0;
    std::string previousString_;
    std::optional<std::string> password_;
    std::shared_ptr<GesturePasswordView> gesturePasswordView_;
};
