#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "base/QRMainVCDelegate.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/TableView.h"

// "关于", the fourth page of the main tab screen: feedback, the release notes, the photo guide and
// the about page, each pushed on the tab screen's stack. It also carries a check of the app store
// for a newer version, which nothing in the app starts.
class FourthViewController : public QQViewController,
                             public kit::TableViewDataSource,
                             public kit::TableViewDelegate,
                             public kit::HttpRequestDelegate,
                             public kit::AlertViewDelegate {
public:
    FourthViewController() = default;
    std::string className() const override { return "FourthViewController"; }

    // The tab screen, not owned; the page sends it nothing.
    void setTabDelegate(std::weak_ptr<QRMainVCDelegate> tabDelegate) { tabDelegate_ = std::move(tabDelegate); }
    std::shared_ptr<QRMainVCDelegate> tabDelegate() const { return tabDelegate_.lock(); }

    void viewDidLoad() override;
    void initImageArray();

    const std::shared_ptr<kit::TableView>& homeTableView() const { return homeTableView_; }
    const std::vector<std::string>& titlesArray() const { return titlesArray_; }
    const std::vector<std::string>& imageArray() const { return imageArray_; }

    int numberOfSectionsInTableView(kit::TableView& table) override;
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

    // The store version check: asks the store ("appStoreHost", "appStoreId" of the configuration)
    // for the app's entry and compares its version with the app's build.
    void sendCheckUpdatePostRequest();
    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;
    void showUpdateVersionAlert(const kit::Value& entry);
    void alertView(kit::AlertView& alertView, int buttonIndex) override;

    // The app's page in the store, which "更新" opens.
    static std::string storePageAddress();

private:
    std::weak_ptr<QRMainVCDelegate> tabDelegate_;
    std::shared_ptr<kit::TableView> homeTableView_;
    std::vector<std::string> titlesArray_;
    std::vector<std::string> imageArray_;
};
