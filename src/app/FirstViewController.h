#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/QQViewController.h"
#include "base/QRMainVCDelegate.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/ImageView.h"
#include "venue/VenueNetLogin.h"

class MyStyleButton;

// One entry of the server's jump list, as the reply gave it.
struct MainPuductData {
    kit::Value icon;      // address of the entry's picture
    kit::Value title;     // caption
    kit::Value link;      // web address the entry opens
    kit::Value chainInt;  // "0" (text or number): the entry opens the web-app tab instead
};

// The home tab: the city button, "客服", the strip of the four big buttons (scan, charge, venue
// Wi-Fi, nearby), each gated by what the user has verified, and the grid of a banner and eight
// entries from the server's jump list (eight local entries until the list arrives).
class FirstViewController : public QQViewController,
                            public kit::HttpRequestDelegate,
                            public kit::AlertViewDelegate,
                            public kit::CollectionViewDataSource,
                            public kit::CollectionViewDelegate,
                            public VenueNetLoginHost {
public:
    static constexpr int kJumpListTag = 100;
    static constexpr int kIdentityGateTag = 0;
    static constexpr int kPhoneGateTag = 1;
    static constexpr const char* kHeaderIdentifier = "header";

    FirstViewController();
    ~FirstViewController() override;
    std::string className() const override { return "FirstViewController"; }

    // The tab screen that made the page; not owned, not used by the page.
    void setTabDelegate(std::weak_ptr<QRMainVCDelegate> tabDelegate) {
        tabDelegate_ = std::move(tabDelegate);
    }
    std::shared_ptr<QRMainVCDelegate> tabDelegate() const { return tabDelegate_.lock(); }

    void viewDidLoad() override;
    void makeUI();
    void getMainView();

    // --- Buttons -----------------------------------------------------------------------------
    void btnClickScan();
    void btnClickCharge();
    void btnClickWifi();
    void btnClickNear();
    void btnClickNetbar();
    void BtnHelp();
    void alertView(kit::AlertView& alertView, int buttonIndex) override;

    // --- Grid --------------------------------------------------------------------------------
    int numberOfSectionsInCollectionView(kit::CollectionView&) override { return 2; }
    int numberOfItemsInSection(kit::CollectionView&, int) override { return 4; }
    std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& view,
                                                                    kit::IndexPath path) override;
    std::shared_ptr<kit::CollectionReusableView> viewForSupplementaryElement(kit::CollectionView& view,
                                                                             const std::string& kind,
                                                                             kit::IndexPath path) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView&, kit::IndexPath) override;
    std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView&, int) override;
    std::optional<double> minimumLineSpacingForSectionAtIndex(kit::CollectionView&, int) override {
        return 0;
    }
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(kit::CollectionView&, int) override {
        return 0;
    }
    std::optional<kit::Size> referenceSizeForHeaderInSection(kit::CollectionView&, int section) override;
    void didSelectItemAtIndexPath(kit::CollectionView& view, kit::IndexPath path) override;
    // Opens an entry: inline ("0") shows the web-app tab, anything else a web page.
    void jumptoweb(const kit::Value& link, const kit::Value& title, const kit::Value& chain);

    // --- Jump list ---------------------------------------------------------------------------
    void requestFinished(kit::HttpRequest& request) override;

    const std::vector<MainPuductData>& productList() const { return productList_; }
    const kit::Value& info() const { return info_; }
    const std::vector<std::string>& titlesArray() const { return titlesArray_; }
    const std::shared_ptr<kit::View>& headview() const { return headview_; }
    const std::shared_ptr<kit::CollectionView>& MainCollectionView() const { return MainCollectionView_; }
    const std::shared_ptr<kit::View>& tableheadview() const { return tableheadview_; }
    const std::shared_ptr<kit::Button>& helpButton() const { return helpButton_; }
    // The venue-network log-in run the last "WIFI" tap started, if any.
    const std::shared_ptr<VenueNetLogin>& venueNetLogin() const { return venueNetLogin_; }
    // That run's sender threads, "发送" and "广播"; only the log-in sets them.
    const std::shared_ptr<std::thread>& tdSendData() const { return tdSendData_; }
    void setTdSendData(std::shared_ptr<std::thread> thread) override { tdSendData_ = std::move(thread); }
    const std::shared_ptr<std::thread>& tdBroad() const { return tdBroad_; }
    void setTdBroad(std::shared_ptr<std::thread> thread) override { tdBroad_ = std::move(thread); }

    // An operation queue and a send button of the page's; nothing assigns them, so both hold
    // nothing.
    const std::shared_ptr<kit::OperationQueue>& queue() const { return queue_; }
    void setQueue(std::shared_ptr<kit::OperationQueue> queue) { queue_ = std::move(queue); }
    const std::shared_ptr<kit::Button>& sendButton() const { return sendButton_; }
    void setSendButton(std::shared_ptr<kit::Button> button) { sendButton_ = std::move(button); }

    // The entry number of a grid item: 0 to 3 in the first row, 4 to 7 in the second.
    static int entryNumber(kit::IndexPath path) { return path.section * 4 + path.item(); }

private:
    std::shared_ptr<MyStyleButton> makeStripButton(int position, const char* image, const char* title,
                                                   void (FirstViewController::*action)());
    // The identity gate's alert ("实名认证") or the phone gate's ("手机认证").
    void showGate(int tag);
    void startVenueNetLogin();
    // The entry shown in cell k, if the server's list has one.
    const MainPuductData* entry(int k) const;

    std::weak_ptr<QRMainVCDelegate> tabDelegate_;
    std::vector<MainPuductData> productList_;
    kit::Value info_;
    std::vector<std::string> titlesArray_;
    std::shared_ptr<kit::View> headview_;
    std::shared_ptr<kit::CollectionView> MainCollectionView_;
    std::shared_ptr<kit::View> tableheadview_;
    std::shared_ptr<kit::ImageView> bannerImageView_;
    std::shared_ptr<kit::Button> helpButton_;
    std::shared_ptr<kit::OperationQueue> queue_;
    std::shared_ptr<kit::Button> sendButton_;
    // Declared before the run, so the run (which joins them) goes first when the page goes.
    std::shared_ptr<std::thread> tdSendData_;
    std::shared_ptr<std::thread> tdBroad_;
    std::shared_ptr<VenueNetLogin> venueNetLogin_;
};
