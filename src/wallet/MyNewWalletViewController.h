#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/TableView.h"

// The coin wallet ("我的钱包"): the wallet banner, the balance, and six buttons — charge, the
// purchase and consumption records, give coins, the gift records and the pay password.
class MyNewWalletViewController : public QQViewController,
                                  public kit::HttpRequestDelegate,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate {
public:
    static constexpr int kTagPayPassword = 100;
    static constexpr int kTagStock = 200;

    MyNewWalletViewController() = default;
    std::string className() const override { return "MyNewWalletViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void GetPassWordWithIdCard(const std::optional<std::string>& idcard);
    void GetCoinNumberbyIdCard(const std::optional<std::string>& idcard);
    void BtnAction(int tag);
    // Fetches the banner on the screen's own queue, uncached, so every new wallet shows what the
    // operator serves now.
    void downloadbanner();
    // The picture at an address, read whole on the calling thread (work for the queue); nothing
    // when any step fails.
    static std::shared_ptr<kit::Image> imageFromURLString(const std::string& url);

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    int numberOfRowsInSection(kit::TableView&, int) override { return 3; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                              kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) override {
        return path.row == 0 ? 45 : 120;
    }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 128; }
    std::optional<double> heightForFooterInSection(kit::TableView&, int) override { return 1; }
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView&, int) override;

    const std::shared_ptr<kit::TableView>& WallettableView() const { return WallettableView_; }
    // The banner's image view; null until the list has shown its header.
    const std::shared_ptr<kit::ImageView>& bannerView() const { return banner_; }

private:
    void stockReply();
    void payPasswordReply();
    void openRecord(const std::string& title, const std::string& path);

    std::shared_ptr<kit::TableView> WallettableView_;
    std::shared_ptr<kit::View> tableheadview_;
    std::shared_ptr<kit::ImageView> banner_;
    std::shared_ptr<kit::Image> bannerimage;
    std::unique_ptr<kit::OperationQueue> queue;
    std::optional<kit::Value> dic;
};
