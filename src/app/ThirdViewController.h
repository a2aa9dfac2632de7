#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/DismissDelegate.h"
#include "base/QQViewController.h"
#include "base/QRMainVCDelegate.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"

// The personal centre ("我的"): a header with the user's photo, name and masked phone number,
// and a menu that leads to every account screen: the electronic ID card, the star level, the
// wallet, phone change, the gesture password, identity change and the security mailbox. Each row
// checks what the user has verified and otherwise offers to start the missing verification. The
// tab screen makes a new page on every visit, so everything is read from the store at that moment.
class ThirdViewController : public QQViewController,
                            public kit::HttpRequestDelegate,
                            public kit::AlertViewDelegate,
                            public kit::TableViewDataSource,
                            public kit::TableViewDelegate,
                            public DismissDelegate {
public:
    // Request tags.
    static constexpr int kSignInTimeTag = 100;
    static constexpr int kPayPasswordTag = 200;
    static constexpr int kValidateTag = 400;
    // Prompt tags.
    static constexpr int kIdentityPromptTag = 0;
    static constexpr int kPhonePromptTag = 1;
    static constexpr int kBindMailPromptTag = 2;
    static constexpr int kPendingMailPromptTag = 3;
    // Each header fill schedules the next this much later; a second chain starts this long after
    // the header is built.
    static constexpr double kHeaderRefreshSeconds = 0.5;
    static constexpr double kSecondChainSeconds = 2.0;

    ThirdViewController();
    ~ThirdViewController() override;
    std::string className() const override { return "ThirdViewController"; }

    // The tab screen that made the page; not owned, not used by the page.
    void setTabDelegate(std::weak_ptr<QRMainVCDelegate> tabDelegate) {
        tabDelegate_ = std::move(tabDelegate);
    }
    std::shared_ptr<QRMainVCDelegate> tabDelegate() const { return tabDelegate_.lock(); }
    bool SurePut() const { return SurePut_; }
    void setSurePut(bool value) { SurePut_ = value; }

    void viewDidLoad() override;
    // A page left for another tab lets the lock's pictures go.
    void didMoveToParentViewController(kit::ViewController* parent) override;
    // Takes away the identity popup presented over the page, when it asks.
    void dimissCurrentVC(kit::ViewController& popup) override;
    // Builds the menu on the first call; later calls reload it.
    void test();
    // Fills the header from the store (photo, name, masked phone) and schedules its next run.
    void setUserInfoViewWithUserModel();

    // --- Header actions ----------------------------------------------------------------------
    void imageButtonClick();
    void nameButtonClick();
    void phoneButtonClick();
    void codeButtonClick();
    void pointerPhotoClick();
    void photoClick();

    // --- Menu --------------------------------------------------------------------------------
    int numberOfRowsInSection(kit::TableView&, int) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                              kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void alertView(kit::AlertView& alertView, int buttonIndex) override;

    // --- Requests (ThirdViewController+Requests.cpp) ----------------------------------------
    // "Appapi/Security/validate" with the stored GUID under kValidateTag; the reply is not read. The
    // three arguments are not read either.
    void CheckEmailStatusUrlWithVeruyString(const std::string& VeruyString, const std::string& GUID, int tag);
    // "Appapi/Password/getPwd": the wallet row's pay-password fetch.
    void GetPassWordWithIdCard(const std::optional<std::string>& idcard);
    // "Appapi/Coin/getTime": the daily sign-in. No row sends it.
    void GetTimeCodeWithverifyString(const std::string& verifyString);
    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;
    // The sign-in calendar: just signed in (NO), or already signed in today (YES).
    void timerFired();
    void timerFiredout();

    // The phone number as the header shows it: its 4th to 7th characters as "****".
    static std::string maskedPhone(const std::string& phone);

    const std::vector<std::string>& titlesArray() const { return titlesArray_; }
    const std::vector<std::string>& imageArray() const { return imageArray_; }
    const std::shared_ptr<kit::TableView>& homeTableView() const { return homeTableView_; }
    const std::shared_ptr<kit::ImageView>& userPhotoView() const { return userPhotoView_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<kit::Label>& phoneLabel() const { return phoneLabel_; }
    const std::shared_ptr<kit::Button>& imageButton() const { return imageButton_; }
    const std::shared_ptr<kit::Button>& nameButton() const { return nameButton_; }
    const std::shared_ptr<kit::Button>& phoneButton() const { return phoneButton_; }
    const std::shared_ptr<kit::Button>& codeButton() const { return codeButton_; }
    const std::shared_ptr<kit::Button>& pointerPhotoButton() const { return pointerPhotoButton_; }
    const std::shared_ptr<kit::ImageView>& imagelittlestar4() const { return imagelittlestar4_; }

    // Properties of the page that nothing else uses; the two separator views lie on the page,
    // transparent and empty.
    const std::shared_ptr<kit::Image>& imageLine() const { return imageLine_; }
    void setImageLine(std::shared_ptr<kit::Image> image) { imageLine_ = std::move(image); }
    const std::shared_ptr<kit::View>& separatorView() const { return separatorView_; }
    void setSeparatorView(std::shared_ptr<kit::View> view) { separatorView_ = std::move(view); }
    const std::shared_ptr<kit::View>& secSeparatorView() const { return secSeparatorView_; }
    void setSecSeparatorView(std::shared_ptr<kit::View> view) { secSeparatorView_ = std::move(view); }
    long* sta() const { return sta_; }
    void setSta(long* value) { sta_ = value; }
    long statea() const { return statea_; }
    void setStatea(long value) { statea_ = value; }
    long resulta() const { return resulta_; }
    void setResulta(long value) { resulta_ = value; }

private:
    static std::shared_ptr<kit::Image> storedPhoto(const std::optional<kit::Data>& photo);
    void addUserInfoView();
    void initImageArray();
    void chooseTitles();
    // The plain prompt of this page: "取消" (0) and "确定" (1).
    void prompt(int tag, const std::string& message, const std::string& title = "温馨提示");
    void push(const std::shared_ptr<kit::ViewController>& screen);
    void walletRow();
    void mailboxRow();
    // The stars of the star-level row (rebuilt each time the row is configured).
    void placeStars(kit::TableViewCell& cell);
    void payPasswordReply(const std::optional<kit::Value>& reply);
    void signInReply(const std::optional<kit::Value>& reply);

    std::weak_ptr<QRMainVCDelegate> tabDelegate_;
    std::shared_ptr<kit::ImageView> userPhotoView_;
    std::shared_ptr<kit::Button> imageButton_, nameButton_, phoneButton_, codeButton_, pointerPhotoButton_;
    std::shared_ptr<kit::Label> nameLabel_, phoneLabel_;
    std::shared_ptr<kit::ImageView> pointerPhotoView_;
    std::shared_ptr<kit::TableView> homeTableView_;
    std::vector<std::string> titlesArray_;
    std::vector<std::string> imageArray_;
    std::shared_ptr<kit::ImageView> imagelittlestar4_;
    std::vector<std::shared_ptr<kit::View>> stars_;
    bool SurePut_ = false;
    std::shared_ptr<kit::Image> imageLine_;
    std::shared_ptr<kit::View> separatorView_, secSeparatorView_;
    // Once the lock is opened from the menu, its pictures stay made while the page is on show:
    // opened again, it shows at once instead of enlarging its backdrop afresh.
    std::shared_ptr<const void> lockPictures_;
    long* sta_ = nullptr;
    long statea_ = 0;
    long resulta_ = 0;
};
