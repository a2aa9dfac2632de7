/*
 * Runs the coin purchase screen: viewDidLoad builds a two-section table and requests the price
 * packages, which priceListReply stores in three parallel arrays that the price cell shows and
 * setTotalPrice indexes. The confirm button requests a signed order number from the service chosen
 * in currentIndex_. Every reply lands in requestFinished, which keeps it in dic and routes it by
 * tag to one handler. Alipay orders are then built, signed and passed to the Alipay SDK, and a
 * paid answer is reported to the server; WeChat orders become a WeChat pay request. The button
 * stays disabled while an order is pending, and each outcome on that path enables it again.
 */
#include "wallet/ChargeViewController.h"

#include "base/SettingsKeys.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/services/payments/AlipaySdk.h"
#include "kit/services/payments/WeChatApi.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TextRun.h"
#include "net/WebApi.h"
#include "net/YTJsonDataKit.h"
#include "wallet/AlipayRequestConfig.h"
#include "wallet/RSADataSigner.h"
#include "wallet/payRequsestHandler.h"

namespace {

constexpr const char* kPriceListPath = "Appapi/Wallet/getPriceList";
constexpr const char* kOrderNoPath = "Appapi/Wallet/getOrderNo";
constexpr const char* kNoticePath = "Appapi/Wallet/noticeOrderState";
constexpr const char* kWeOrderNoPath = "Appapi/Wechat/getWeOrderNo";
constexpr const char* kNotifyPath = "Appapi/OvidraPaymentNotify/index";
constexpr const char* kProductName = "Ovidra币 ";
constexpr const char* kProductDescription = "功能币";
constexpr const char* kItBPay = "30m";
constexpr const char* kPaid = "9000";
constexpr const char* kChosenImage = "bt_zhifufangshi_press";
constexpr const char* kUnchosenImage = "bt_zhifufangshi_nor";
constexpr const char* kAmountPrefix = "需要支付现金：";
constexpr const char* kRequestFailed = "数据加载失败，请检查网络";
// Seconds the offline error HUD stays on screen.
constexpr double kOfflineSeconds = 3;
const kit::Color kSureBlue = kit::Color::rgb(72, 139, 251);

// The image view is the mark the row actually shows; a fresh one is made on each call.
std::shared_ptr<kit::ImageView> markImage(bool chosen) {
    return std::make_shared<kit::ImageView>(kit::Image::named(chosen ? kChosenImage : kUnchosenImage));
}

// Sets both the accessory type, which didSelectRowAtIndexPath reads to learn a row's state, and
// the image view that is displayed, so the two never disagree.
void setChosen(kit::TableViewCell& cell, bool chosen) {
    cell.setAccessoryType(chosen ? kit::TableViewCellAccessoryType::Checkmark
                                 : kit::TableViewCellAccessoryType::None);
    cell.setAccessoryView(markImage(chosen));
}

}  // namespace

void ChargeViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    // The back action reads b_popToRoot when it is tapped, not when the screen loads.
    addNavBarWithTitle("充值", true, false, false, kit::weakBlock(this, [](ChargeViewController& self) {
                           if (auto nav = self.navigationController()) {
                               if (self.b_popToRoot) {
                                   nav->popToRoot(true);
                               } else {
                                   nav->pop(true);
                               }
                           }
                       }));
    const kit::Device device = kit::Device::current();
    // Starts at y 64, under the bar added above, and is shortened by the same 64 so it ends at the
    // bottom of the screen.
    ChargetableView_ = std::make_shared<kit::TableView>(kit::Rect(0, 64, device.width, device.height - 64),
                                                        kit::TableViewStyle::Grouped);
    // Both roles are held through weak references to this controller.
    ChargetableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    ChargetableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));

    // The footer is 128 high, which leaves room for the 43-high button placed 40 down.
    footerView_ = std::make_shared<kit::View>(kit::Rect(0, 0, view()->bounds().width(), 128));
    sureBtn_ = std::make_shared<kit::Button>(kit::Rect(20, 40, device.width - 40, 43));
    sureBtn_->setTitle("确认支付");
    sureBtn_->setTitleColor(kit::Color::whiteColor());
    sureBtn_->setBackgroundColor(kSureBlue);
    sureBtn_->titleLabel()->setFont(kit::Font::systemFont(17));
    sureBtn_->setCornerRadius(10);
    sureBtn_->setClipsToBounds(true);
    sureBtn_->setEnabled(true);
    sureBtn_->addAction(kit::ControlEvent::TouchUpInside,
                        kit::weakCall(this, &ChargeViewController::clicksureBtn));
    footerView_->addSubview(sureBtn_);
    ChargetableView_->setTableFooterView(footerView_);
    view()->addSubview(ChargetableView_);

    // "0" marks that no package is chosen, and clicksureBtn refuses to order while it holds.
    TotalPrice_ = "0";
    // When offline, the price list is never requested, so the price cell stays empty and no
    // package can be chosen on this visit.
    if (WebApi::isOffline()) {
        kit::ProgressHUD::showError(webtext::kOffline, kOfflineSeconds, this);
        return;
    }
    sendNotifySuccessPostRequest();
}

// --- The list -----------------------------------------------------------------------------------

std::shared_ptr<kit::TableViewCell> ChargeViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                                kit::IndexPath path) {
    const kit::Font rowFont = kit::Font::named("Helvetica", 13);
    const kit::Color rowColor = kit::Color::black().withAlpha(0.8);
    // Section 0 has row 0 as the title, row 1 as the package picker and row 2 as the amount due.
    // Section 1 has row 0 for Alipay and row 1 for WeChat Pay.
    if (path.section == 0 && path.row == 1) {
        // A new picker cell is made on each call. It reports the chosen package through
        // PriceDidSelectCity and gets an empty list until priceListReply has set priceData.
        auto cell = std::make_shared<ChargeTableViewCell>();
        cell->delegate = std::weak_ptr<ChargeTableViewCellDelegate>(kit::weakOf(this));
        cell->setPriceArray(priceData ? *priceData : std::vector<std::string>{});
        return cell;
    }
    auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Subtitle);
    if (path.section == 0) {
        cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
        // The title and amount rows ignore touches.
        cell->setUserInteractionEnabled(false);
        if (path.row == 0) {
            cell->textLabel()->setText("充值金额");
        } else {
            auto amount = std::make_shared<kit::Label>(kit::Rect(0, 0, kit::Device::current().width, 45));
            amount->setTextAlignment(kit::TextAlignment::Right);
            // With TotalPrice_ "6" the label reads 需要支付现金：6元, with the amount in 20-point red
            // after the 13-point prefix.
            amount->setAttributedText(
                {{kAmountPrefix, kit::Font::named("Helvetica", 13), rowColor},
                 {TotalPrice_ + "元", kit::Font::named("Helvetica", 20), kit::Color::red()}});
            cell->setAccessoryView(amount);
        }
        return cell;
    }
    cell->textLabel()->setText(path.row == 0 ? "支付宝" : "微信支付");
    cell->textLabel()->setFont(rowFont);
    cell->textLabel()->setTextColor(rowColor);
    cell->imageView()->setImage(kit::Image::named(path.row == 0 ? "ZhiFuBao28.png" : "WeiXin28.png"));
    // Marks the row whose index equals currentIndex_, so a reloaded row keeps the chosen service.
    setChosen(*cell, path.row == currentIndex_);
    return cell;
}

std::optional<double> ChargeViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
    if (path.section == 0 && path.row == 1) {
        // The picker's height comes from its package list, which is still null before the list
        // arrives.
        return ChargeTableViewCell::getCellHeightOfCityArray(priceData);
    }
    return 45;
}

void ChargeViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    // Only the payment rows count, and tapping the service already chosen changes nothing.
    if (path.section != 1 || path.row == currentIndex_) return;
    // The null check covers rows for which the table gives no cell. The accessory type check keeps
    // a row from being marked twice.
    if (auto tapped = table.cellForRowAtIndexPath(path);
        tapped && tapped->accessoryType() == kit::TableViewCellAccessoryType::None) {
        setChosen(*tapped, true);
    }
    if (auto old = table.cellForRowAtIndexPath({1, currentIndex_});
        old && old->accessoryType() == kit::TableViewCellAccessoryType::Checkmark) {
        setChosen(*old, false);
    }
    // currentIndex_ moves even if neither cell was at hand, and cellForRowAtIndexPath marks rows
    // from it later.
    currentIndex_ = path.row;
}

void ChargeViewController::PriceDidSelectCity(int index) {
    setTotalPrice(index);
}

void ChargeViewController::setTotalPrice(int index) {
    // Indices outside the loaded list are ignored, so before priceListReply nothing can be chosen
    // and TotalPrice_ stays "0".
    if (index < 0 || static_cast<std::size_t>(index) >= PriceArray.size()) return;
    TotalPrice_ = PriceArray[index];
    // NumberArray runs parallel to PriceArray, so index 2 picks the third package's price and its
    // coin quantity together.
    TotalNumber_ = NumberArray[index];
    // Row (0,2) is the amount row, redrawn with the new price.
    ChargetableView_->reloadRowsAtIndexPaths({{0, 2}});
}

// --- Ordering -----------------------------------------------------------------------------------

void ChargeViewController::clicksureBtn() {
    // No package has been chosen yet.
    if (TotalPrice_ == "0") {
        WebApi::showAlert("请选择购买Ovidra币的数量");
        return;
    }
    if (WebApi::isOffline()) {
        kit::ProgressHUD::showError(webtext::kOffline, kOfflineSeconds, this);
        return;
    }
    // The button stays off until a reply, a failure or orderFailed enables it, so a second tap
    // cannot send a second order.
    sureBtn_->setEnabled(false);
    kit::ProgressHUD::show("正在生成订单", this);
    const auto idcard = kit::Settings::standard().text(kUserIdCard);
    // currentIndex_ 0 means Alipay and any other row means WeChat Pay. Both calls send the stored
    // ID card, the package's quantity and its price.
    const bool sent = currentIndex_ == 0
                          ? sendNotifySuccessPostRequestWithIDCard(idcard, TotalNumber_, TotalPrice_)
                          : getWeOrderNoWithIDCard(idcard, TotalNumber_, TotalPrice_);
    // The signer refused and said so: no reply will come to take the HUD away and give the
    // button back, and the HUD would hold every touch, back included.
    if (!sent) {
        kit::ProgressHUD::dismiss(this);
        sureBtn_->setEnabled(true);
    }
}

void ChargeViewController::sendNotifySuccessPostRequest() {
    // Despite its name, this requests the price list. It is unsigned, carries only the
    // verification string, and is tagged so that priceListReply handles the reply.
    WebApi::sendUnsigned(kPriceListPath, WebApi::verifyStringOnly(),
                         std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kTagPriceList);
}

bool ChargeViewController::sendNotifySuccessPostRequestWithIDCard(const std::optional<std::string>& idcard,
                                                                  const std::string& quantity,
                                                                  const std::string& price) {
    // Values and field names pair by position. A null request from sendSigned means nothing went
    // out.
    return WebApi::sendSigned(kOrderNoPath, {idcard, quantity, price}, {"idcard", "quantity", "price"},
                              std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)),
                              kTagOrderNo) != nullptr;
}

void ChargeViewController::sendNotifyOrderStateResultUrl(const std::string& state,
                                                         const std::optional<std::string>& orderNo,
                                                         const std::string& content) {
    // Reports the order's state, its number and the whole signed order string. The reply goes to
    // noticeReply, which acts on nsstate rather than on the reply.
    WebApi::sendSigned(kNoticePath, {state, orderNo, content}, {"state", "orderNo", "content"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kTagNotice);
}

bool ChargeViewController::getWeOrderNoWithIDCard(const std::optional<std::string>& idcard,
                                                  const std::string& quantity, const std::string& price) {
    // Sends the same fields as the Alipay order call, to the WeChat order path under
    // kTagWeOrderNo.
    return WebApi::sendSigned(kWeOrderNoPath, {idcard, quantity, price}, {"idcard", "quantity", "price"},
                              std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)),
                              kTagWeOrderNo) != nullptr;
}

bool ChargeViewController::alipayWithPartner(const std::string& partner, const std::string& seller,
                                             const std::optional<std::string>& tradeNO,
                                             const std::string& productName,
                                             const std::string& productDescription, const std::string& amount,
                                             const std::string& notifyURL, const std::string& itBPay) {
    const auto key = AlipayRequestConfig::privateKey();
    // Without a private key, nothing is built or started.
    if (!key) return false;
    return alipayWithPartner(partner, seller, tradeNO, productName, productDescription, amount, notifyURL,
                             AlipayRequestConfig::kService, AlipayRequestConfig::kPaymentType,
                             AlipayRequestConfig::kInputCharset, itBPay, *key,
                             AlipayRequestConfig::kAppScheme);
}

bool ChargeViewController::alipayWithPartner(const std::string& partner, const std::string& seller,
                                             const std::optional<std::string>& tradeNO,
                                             const std::string& productName,
                                             const std::string& productDescription, const std::string& amount,
                                             const std::string& notifyURL, const std::string& service,
                                             const std::string& paymentType, const std::string& inputCharset,
                                             const std::string& itBPay, const std::string& privateKey,
                                             const std::string& appScheme) {
    const auto orderSpec =
        AlipayRequestConfig::orderSpec(partner, seller, tradeNO, productName, productDescription, amount,
                                       notifyURL, service, paymentType, inputCharset, itBPay);
    // If the spec or the signature fails, this returns false before anything reaches Alipay, and
    // alipayOrderReply turns that into orderFailed.
    if (!orderSpec) return false;
    const auto signedString = genSignedStringWithPrivateKey(privateKey, *orderSpec);
    if (!signedString) return false;
    payWithAppScheme(appScheme, *orderSpec, *signedString);
    return true;
}

std::optional<std::string> ChargeViewController::genSignedStringWithPrivateKey(const std::string& privateKey,
                                                                               const std::string& orderSpec) {
    // A new signer is made for each order.
    return NewRSADataSigner(privateKey)->signString(orderSpec);
}

void ChargeViewController::payWithAppScheme(const std::string& appScheme, const std::string& orderSpec,
                                            const std::string& signedString) {
    // For the spec partner="p" and the signature abc, this gives
    // partner="p"&sign="abc"&sign_type="RSA".
    const std::string orderString = orderSpec + "&sign=\"" + signedString + "\"&sign_type=\"RSA\"";
    // The HUD goes and the button returns before the Alipay sheet takes over, because the answer
    // arrives later through the completion.
    kit::ProgressHUD::dismiss(this);
    sureBtn_->setEnabled(true);
    // The completion keeps the screen: a user who paid and went back before Alipay answered has
    // still paid, and the server must hear of it.
    kit::AlipaySdk::defaultService().payOrder(
        orderString, appScheme,
        [self = std::static_pointer_cast<ChargeViewController>(shared_from_this()),
         orderString](const kit::AlipaySdk::ResultDic& result) {
            // A missing resultStatus is passed on as an empty string, which counts as not paid.
            const auto status = result.find("resultStatus");
            self->alipayAnswered(status == result.end() ? std::string() : status->second, orderString);
        });
}

void ChargeViewController::alipayAnswered(const std::string& resultStatus, const std::string& orderString) {
    kit::Log::write("支付宝支付结果 resultStatus = " + resultStatus);
    // nsstate records the outcome for noticeReply: "-1" unless the status equals kPaid, in which
    // case it is "1".
    nsstate = "-1";
    if (resultStatus == kPaid) {
        nsstate = "1";
        // The order number sent is the one alipayOrderReply stored in settings.
        sendNotifyOrderStateResultUrl(nsstate, kit::Settings::standard().text(kUserOrderNo), orderString);
    } else {
        sureBtn_->setEnabled(true);
    }
}

bool ChargeViewController::WinXinPay(const std::string& nonceStr, const std::optional<std::string>& prepayId,
                                     const std::string& timestamp) {
    auto& config = kit::Config::shared();
    payRequsestHandler handler;
    // Missing config entries become empty strings rather than stopping here; sendPay_demo decides
    // whether a parameter set results.
    handler.init(config.text("wechatAppId").value_or(""), config.text("wechatPartnerId").value_or(""));
    handler.setKey(config.text("wechatApiKey").value_or(""));
    const auto params = handler.sendPay_demo(nonceStr, prepayId, timestamp);
    // The handler's debug text is logged whether or not a parameter set came back.
    kit::Log::write(handler.getDebugifo() + "\n\n");
    if (!params) return false;
    kit::WeChatPayRequest request;
    request.partnerId = params->at("partnerid");
    request.prepayId = params->at("prepayid");
    request.nonceStr = params->at("noncestr");
    // The timestamp arrives as text and is converted through kit::Value into the 32-bit field.
    request.timeStamp = static_cast<std::uint32_t>(kit::Value(params->at("timestamp")).intValue());
    request.package = params->at("package");
    request.sign = params->at("sign");
    request.openID = params->at("appid");
    // The prepay id is stored as the current order number, in the same slot alipayOrderReply uses
    // for Alipay.
    kit::Settings::standard().set(kUserOrderNo, request.prepayId);
    kit::WeChatApi::sendReq(request);
    return true;
}

// --- Replies ------------------------------------------------------------------------------------

void ChargeViewController::requestFinished(kit::HttpRequest& request) {
    // The reply is kept in dic so the handler called next can read it; the next reply replaces it.
    dic = WebApi::replyDictionary(request);
    // The HUD is dismissed for every tag, which removes the order HUD before the order handlers
    // decide whether to show a new one.
    kit::ProgressHUD::dismiss(this);
    switch (request.tag()) {
        case kTagPriceList:
            return priceListReply();
        case kTagOrderNo:
            return alipayOrderReply();
        case kTagNotice:
            return noticeReply();
        case kTagWeOrderNo:
            return wechatOrderReply();
        default:
            return;
    }
}

// All four requests share this path: a failed price list also shows the alert, and the button
// comes back whichever request failed.
void ChargeViewController::requestFailed(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    WebApi::logFailure(request);
    WebApi::showAlert(kRequestFailed);
    sureBtn_->setEnabled(true);
}

void ChargeViewController::priceListReply() {
    // A reply that was not a dictionary is dropped without a message.
    if (!dic) return;
    if (!WebApi::succeeded(*dic)) {
        WebApi::showAlert(WebApi::message(*dic));
        return;
    }
    const kit::Value::Array* info = (*dic)["info"].array();
    Priceinfo = info ? *info : kit::Value::Array{};
    for (const auto& package : Priceinfo) {
        const std::string price = package["price"].description();
        const std::string quantity = package["quantity"].description();
        PriceArray.push_back(price);
        NumberArray.push_back(quantity);
        // For example, price "6.00" with quantity "60" gives 60个6元, while "6.50" stays as
        // 60个6.50元.
        const bool whole = price.size() >= 3 && price.compare(price.size() - 3, 3, ".00") == 0;
        PriceNumberArray.push_back(
            kit::format("%@个%@元", quantity, whole ? price.substr(0, price.size() - 3) : price));
    }
    // This is set only now, so the picker shows nothing until the list is complete. It points at
    // the member itself.
    priceData = &PriceNumberArray;
    // Row (0,1) is the picker, rebuilt with the new list.
    ChargetableView_->reloadRowsAtIndexPaths({{0, 1}});
}

void ChargeViewController::orderFailed(const std::string& message) {
    kit::ProgressHUD::dismiss(this);
    sureBtn_->setEnabled(true);
    WebApi::showAlert(message);
}

void ChargeViewController::alipayOrderReply() {
    // Each failure path goes through orderFailed, so the HUD leaves and the button returns.
    if (!dic) return orderFailed(webtext::kNotDictionary);
    if (!WebApi::succeeded(*dic)) return orderFailed(WebApi::message(*dic, ""));  // no message: an empty one
    auto& store = kit::Settings::standard();
    // A reply without an order number leaves none stored (neither the text "(null)" nor the last
    // order's number), and the order then carries no out_trade_no.
    const kit::Value& orderNo = (*dic)["orderNo"];
    if (orderNo.isPresent()) {
        store.set(kUserOrderNo, orderNo.description());
    } else {
        store.remove(kUserOrderNo);
    }
    // This HUD stays until payWithAppScheme or orderFailed dismisses it.
    kit::ProgressHUD::show("正在启动支付宝", this);
    // The trade number is read back from settings, so it is empty exactly when the reply had none.
    // The amount is the chosen package's price.
    const bool started = alipayWithPartner(AlipayRequestConfig::partner(), AlipayRequestConfig::seller(),
                                           store.text(kUserOrderNo), kProductName, kProductDescription,
                                           TotalPrice_, WebApi::address(kNotifyPath), kItBPay);
    if (!started) orderFailed(webtext::kUnknownFailure);
}

void ChargeViewController::wechatOrderReply() {
    if (!dic) return orderFailed(webtext::kNotDictionary);
    if (!WebApi::succeeded(*dic)) return orderFailed(WebApi::message(*dic));
    const kit::Value& prepayId = (*dic)["prepayId"];
    // Without a prepay id no pay request goes to the WeChat client; either way the button comes back.
    WinXinPay((*dic)["nonceStr"].description(),
              prepayId.isPresent() ? std::optional(prepayId.description()) : std::nullopt,
              (*dic)["timestamp"].description());
    sureBtn_->setEnabled(true);
}

void ChargeViewController::noticeReply() {
    // Only a paid Alipay answer sets nsstate to "1".
    if (nsstate == "1") {
        if (auto nav = navigationController(); nav && nav->viewControllers().size() > 1) {
            // Goes back without animation to the second controller on the stack: with [root,
            // wallet, charge] it lands on wallet.
            nav->popTo(nav->viewControllers()[1].get(), false);
        }
    }
    sureBtn_->setEnabled(true);
}
