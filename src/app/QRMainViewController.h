#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/QRTabBar.h"
#include "base/QRMainVCDelegate.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Image.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/WebView.h"

class FirstViewController;
class SecondViewController;
class ThirdViewController;
class FourthViewController;

// Posted by the home page for an inline jump-list entry: the tab screen shows its web-app page.
inline constexpr const char* kOpenSecondVC = "openSecondVC";

// The main screen: four pages (home, web app, personal centre, about) under a hand-made tab bar,
// the root of a navigation stack whose system bar it hides. When it is made it gives a verified
// user a universal account and reminds a user whose pay password was locked; every time it shows,
// and every time the personal centre opens, it asks the server for the security-mailbox state and
// wipes the app when the server says the mailbox locked it.
class QRMainViewController : public kit::ViewController,
                             public QRTabBarDelegate,
                             public QRMainVCDelegate,
                             public kit::HttpRequestDelegate,
                             public kit::AlertViewDelegate,
                             public kit::WebViewDelegate {
public:
    // Request tags.
    static constexpr int kMailboxTag = 100;
    static constexpr int kCreateUserTag = 200;
    static constexpr int kEditPasswordTag = 300;

    explicit QRMainViewController(int column = 0);
    ~QRMainViewController() override;
    std::string className() const override { return "QRMainViewController"; }

    // The bar item asked for at creation (every caller passes 0; the pages start on home anyway).
    int column() const { return column_; }
    int initState() const { return initState_; }
    void setInitState(int state) { initState_ = state; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // --- Pages -------------------------------------------------------------------------------
    void tabbar(QRTabBar& tabBar, std::size_t index) override;
    void openFirstVC();
    void openSecondVC();
    void openThirdVC();
    void openFourthVC();
    void openSecondViewC();
    // The page of an index, none for other indices or a page not made yet.
    std::shared_ptr<kit::ViewController> getViewController(int index) const;
    // The page switch; no animation runs and the view is not read.
    void animationMove(kit::View* view, int from, int to);
    int curState() const { return curState_; }
    int preState() const { return preState_; }

    // --- Bar ---------------------------------------------------------------------------------
    void relayout();
    bool isTabBarHidden() const { return isTabBarHidden_; }
    void setTabBarHidden(bool hidden) { setTabBarHidden(hidden, false); }
    void setTabBarHidden(bool hidden, bool animated);

    // --- QRMainVCDelegate --------------------------------------------------------------------
    void pushQRViewController(const std::shared_ptr<kit::ViewController>& controller, bool animated) override;
    bool existQRViewController(const std::string& className) const override;
    void coverViewHidden(bool hidden) override;
    void switchToMainView(int index) override;

    // --- Requests ----------------------------------------------------------------------------
    // Only the ID number is used: the GUID posted is the stored one and the tag is always
    // kMailboxTag, whatever key text, GUID text and tag the caller hands over.
    void CheckEmailStatusUrlWithVeruyString(const std::optional<std::string>& idcard,
                                            const std::string& verifyString, const std::string& GUID,
                                            int tag);
    void CreateUserWithIdcard(const std::optional<std::string>& idcard);
    void EditPasswordWithIdcard(const std::optional<std::string>& idcard, const std::string& password);
    void requestFinished(kit::HttpRequest& request) override;

    // --- Prompts -----------------------------------------------------------------------------
    // The account prompt: the proposed account and password, the user keeps or changes it.
    void showEdit(const std::string& name, const std::string& password, const std::string& subTitle);
    // The network prompt: it cannot be closed, the app has to be started again. It shows no
    // account, so the name and password are not read.
    void showNOreach(const std::optional<std::string>& name, const std::optional<std::string>& password,
                     const std::string& message);

    // No alert names the tab screen as its delegate. Button 1 opens the verification start when
    // any of the phone, the ID number, the photo or the gesture is missing.
    void alertView(kit::AlertView& alertView, int buttonIndex) override;
    // Nothing to do when an alert goes or is cancelled, nor around animations (the page switch runs
    // none).
    void alertViewDidDismiss(kit::AlertView& alertView, int buttonIndex) override;
    void alertViewCancel(kit::AlertView& alertView);
    void animationDidStart();
    void animationDidStop(bool finished);

    // What the last mailbox reply said.
    int state() const { return state_; }
    int result() const { return result_; }

    std::shared_ptr<FirstViewController> firstVC() const { return firstVC_; }
    std::shared_ptr<SecondViewController> secondVC() const { return secondVC_; }
    std::shared_ptr<ThirdViewController> thirdVC() const { return thirdVC_; }
    std::shared_ptr<FourthViewController> fourthVC() const { return fourthVC_; }
    const std::shared_ptr<QRTabBar>& tabBar() const { return tabBar_; }
    const std::shared_ptr<kit::View>& animationView() const { return animationView_; }
    const std::shared_ptr<kit::View>& coverView() const { return coverView_; }
    const std::shared_ptr<kit::TextField>& textFieldPass() const { return textFieldPass_; }

private:
    void initToolBars();
    void setDefaultIndex();
    void accountStep();
    void payLockStep();
    void confirmPassword(const std::string& typed);
    void mailboxReply(const kit::Value& reply);
    void accountReply(const std::optional<kit::Value>& reply);
    void passwordReply(const std::optional<kit::Value>& reply);
    // Makes a page's view fill the tab screen and hands it the tab screen.
    void preparePage(kit::ViewController& page);
    std::weak_ptr<QRMainVCDelegate> weakDelegate();

    std::shared_ptr<FirstViewController> firstVC_;
    std::shared_ptr<SecondViewController> secondVC_;
    std::shared_ptr<ThirdViewController> thirdVC_;
    std::shared_ptr<FourthViewController> fourthVC_;
    // A web view and a list of addresses the tab screen declares and never uses.
    [[maybe_unused]] std::shared_ptr<kit::WebView> webVC_;
    std::shared_ptr<QRTabBar> tabBar_;
    [[maybe_unused]] kit::Value::Array urlArray_;
    std::vector<std::string> titleArray_;
    std::vector<std::shared_ptr<kit::Image>> iconArray_;
    std::vector<std::shared_ptr<kit::Image>> iconHlArray_;
    int column_ = 0;
    std::shared_ptr<kit::View> animationView_;
    std::shared_ptr<kit::View> coverView_;
    bool isTabBarHidden_ = false;
    int preState_ = -1;
    int curState_ = -1;
    std::string Loginusername_;
    std::string Loginpassword_;
    // The password sent with the last change request, offered again when the server refuses it.
    std::string pendingPassword_;
    std::shared_ptr<kit::TextField> textFieldPass_;
    int initState_ = 0;
    int state_ = 0;
    int result_ = 0;
    kit::NotificationCenter::Observation openSecondObserver_;
};
