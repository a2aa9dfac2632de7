#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/Button.h"
#include "kit/ui/TableView.h"
#include "wallet/ChargeTableViewCell.h"

// Buying coins ("充值"): the price packages from the server, the payment service (Alipay or
// WeChat Pay), and the order: its number from the server, then the service's own sheet. Alipay's
// answer comes back here and a paid order is reported to the server; WeChat Pay's answer goes to
// the application delegate.
class ChargeViewController : public QQViewController,
                             public kit::HttpRequestDelegate,
                             public kit::TableViewDataSource,
                             public kit::TableViewDelegate,
                             public ChargeTableViewCellDelegate {
public:
    static constexpr int kTagPriceList = 100;
    static constexpr int kTagOrderNo = 200;
    static constexpr int kTagNotice = 300;
    static constexpr int kTagWeOrderNo = 400;

    ChargeViewController() = default;
    std::string className() const override { return "ChargeViewController"; }

    // NO: the back button pops one level; YES: to the root of the stack.
    bool b_popToRoot = false;

    void viewDidLoad() override;

    void PriceDidSelectCity(int index) override;
    void setTotalPrice(int index);
    void clicksureBtn();

    void sendNotifySuccessPostRequest();
    // Both order calls: false when the signer refused and nothing was sent.
    bool sendNotifySuccessPostRequestWithIDCard(const std::optional<std::string>& idcard,
                                                const std::string& quantity, const std::string& price);
    void sendNotifyOrderStateResultUrl(const std::string& state, const std::optional<std::string>& orderNo,
                                       const std::string& content);
    bool getWeOrderNoWithIDCard(const std::optional<std::string>& idcard, const std::string& quantity,
                                const std::string& price);
    // Adds the app's service, payment type, charset, key and scheme and calls the long form.
    bool alipayWithPartner(const std::string& partner, const std::string& seller,
                           const std::optional<std::string>& tradeNO, const std::string& productName,
                           const std::string& productDescription, const std::string& amount,
                           const std::string& notifyURL, const std::string& itBPay);
    // Builds and signs the order and starts the Alipay payment; false (nothing started) when the
    // order could not be made or signed.
    bool alipayWithPartner(const std::string& partner, const std::string& seller,
                           const std::optional<std::string>& tradeNO, const std::string& productName,
                           const std::string& productDescription, const std::string& amount,
                           const std::string& notifyURL, const std::string& service,
                           const std::string& paymentType, const std::string& inputCharset,
                           const std::string& itBPay, const std::string& privateKey,
                           const std::string& appScheme);
    // The order string's signature with NewRSADataSigner; nothing when signing failed.
    std::optional<std::string> genSignedStringWithPrivateKey(const std::string& privateKey,
                                                             const std::string& orderSpec);
    // Joins the order string and its signature into the complete order and hands it to Alipay.
    void payWithAppScheme(const std::string& appScheme, const std::string& orderSpec,
                          const std::string& signedString);
    // Builds and sends the WeChat Pay request; false (nothing sent) without a parameter set.
    bool WinXinPay(const std::string& nonceStr, const std::optional<std::string>& prepayId,
                   const std::string& timestamp);

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    int numberOfSectionsInTableView(kit::TableView&) override { return 2; }
    int numberOfRowsInSection(kit::TableView&, int section) override { return section == 0 ? 3 : 2; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                              kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 1; }
    std::optional<double> heightForFooterInSection(kit::TableView&, int section) override {
        return section == 0 ? 8 : 1;
    }
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

    const std::shared_ptr<kit::TableView>& ChargetableView() const { return ChargetableView_; }
    const std::shared_ptr<kit::Button>& sureBtn() const { return sureBtn_; }
    int currentIndex() const { return currentIndex_; }
    const std::string& TotalPrice() const { return TotalPrice_; }
    const std::string& TotalNumber() const { return TotalNumber_; }

private:
    void priceListReply();
    void alipayOrderReply();
    void wechatOrderReply();
    void alipayAnswered(const std::string& resultStatus, const std::string& orderString);
    void noticeReply();
    // A failed order: the HUD goes, the button comes back and the user reads why.
    void orderFailed(const std::string& message);

    std::shared_ptr<kit::TableView> ChargetableView_;
    std::shared_ptr<kit::View> footerView_;
    std::shared_ptr<kit::Button> sureBtn_;
    int currentIndex_ = 0;
    std::string TotalPrice_ = "0";
    std::string TotalNumber_;
    std::optional<kit::Value> dic;
    kit::Value::Array Priceinfo;
    std::string nsstate;
    std::vector<std::string> PriceArray;
    std::vector<std::string> NumberArray;
    std::vector<std::string> PriceNumberArray;
    // What the price cell is handed: PriceNumberArray itself once the list arrived, nothing before.
    const std::vector<std::string>* priceData = nullptr;
};
