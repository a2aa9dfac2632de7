#include "wallet/MyNewWalletViewController.h"

#include "base/SettingsKeys.h"
#include "base/WebViewController.h"
#include "identity/WalletPassWordViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TableViewCell.h"
#include "net/WebApi.h"
#include "wallet/ChargeViewController.h"
#include "wallet/GiveEachOtherCoin.h"

namespace {

constexpr const char* kPayPasswordPath = "Appapi/Password/getPwd";
constexpr const char* kStockPath = "Appapi/Wallet/getstock";
constexpr const char* kBannerPath = "Appapi/DisplayPic/getWalletPic";
constexpr const char* kBannerPlaceholder = "pic_banner_main_nor_wallet";
constexpr const char* kBalancePrefix = "Ovidra币：";
constexpr const char* kRequestFailed = "数据加载失败，请稍后重试";
constexpr double kOfflineSeconds = 3;
const kit::Color kButtonGrey{0.4, 0.4, 0.4, 0.9};

struct ButtonSpec {
    int tag;
    const char* title;
    const char* image;
};
constexpr ButtonSpec kButtons[] = {{1, "充值", "ic_chongzhi_nor"},
                                   {2, "购买记录", "ic_goumaijilu_nor"},
                                   {3, "消费详情", "ic_xiaofeixiangqing_nor"},
                                   {4, "赠币", "ic_zengbi_nor"},
                                   {5, "赠币详情", "ic_zengbixiangqing_nor"},
                                   {6, "支付安全", "ic_zhifuanquan_nor"}};

}  // namespace

MyWalletButton::MyWalletButton(kit::Rect frame, const std::string& title, const std::string& image, int tag)
    : kit::Button(frame, kit::ButtonType::Custom) {
    setBackgroundColor(kit::Color::whiteColor());
    setTitle(title);
    setTitleColor(kButtonGrey);
    titleLabel()->setFont(kit::Font::named("Helvetica", 15));
    titleLabel()->setTextAlignment(kit::TextAlignment::Center);
    setImage(kit::Image::named(image));
    setTag(tag);
}

void MyWalletButton::layoutSubviews() {
    kit::Button::layoutSubviews();
    const kit::Rect content = bounds();
    if (imageView()) imageView()->setFrame({content.x() + content.width() / 2 - 14, 33, 27, 27});
    titleLabel()->setFrame({content.x(), 64, content.width(), 30});
}

void MyNewWalletViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle("我的钱包", true, false, false,
                       kit::weakBlock(this, [](MyNewWalletViewController& self) {
                           if (auto nav = self.navigationController()) nav->popToRoot(true);
                       }));
    const kit::Device device = kit::Device::current();
    WallettableView_ = std::make_shared<kit::TableView>(kit::Rect(0, 64, device.width, device.height - 40),
                                                        kit::TableViewStyle::Grouped);
    WallettableView_->setBackgroundColor(kit::Color::whiteColor());
    WallettableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    WallettableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
    view()->addSubview(WallettableView_);
}

void MyNewWalletViewController::viewWillAppear(bool animated) {
    QQViewController::viewWillAppear(animated);
    if (WebApi::isOffline()) {
        kit::ProgressHUD::showError(webtext::kOffline, kOfflineSeconds, this);
        return;
    }
    GetCoinNumberbyIdCard(kit::Settings::standard().text(kUserIdCard));
}

void MyNewWalletViewController::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    kit::HttpRequest::cancelRequestsOfDelegate(this);
}

std::shared_ptr<kit::View> MyNewWalletViewController::viewForHeaderInSection(kit::TableView&, int) {
    if (!tableheadview_) {
        tableheadview_ = std::make_shared<kit::View>(kit::Rect(0, 0, view()->bounds().width(), 128));
        banner_ = std::make_shared<kit::ImageView>(tableheadview_->bounds());
        // The placeholder stays when the download fails; one download per wallet screen.
        banner_->setImageWithURL(WebApi::address(kBannerPath), kit::Image::named(kBannerPlaceholder));
        tableheadview_->addSubview(banner_);
    }
    return tableheadview_;
}

std::shared_ptr<kit::TableViewCell> MyNewWalletViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                                     kit::IndexPath path) {
    auto cell = std::make_shared<kit::TableViewCell>();
    cell->setSeparatorInsetLeft(0);
    const double w = WallettableView_->bounds().width();
    if (path.row == 0) {
        cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
        auto balanceLabel = std::make_shared<kit::Label>(kit::Rect(0, 0, w, 45));
        balanceLabel->setTextAlignment(kit::TextAlignment::Center);
        const auto stored = kit::Settings::standard().get(kUserMineBalance);
        const std::string balance = stored && stored->isPresent() ? stored->description() : "0";
        const kit::Font font = kit::Font::named("Helvetica", 16);
        balanceLabel->setAttributedText(
            {{kBalancePrefix, font, kButtonGrey}, {balance, font, kit::Color::red()}});
        cell->contentView()->addSubview(balanceLabel);
        return cell;
    }
    cell->setBackgroundColor({0.4, 0.4, 0.4, 0.4});
    cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    for (int k = 0; k < 3; ++k) {
        const ButtonSpec& spec = kButtons[(path.row - 1) * 3 + k];
        auto button = std::make_shared<MyWalletButton>(kit::Rect(w * k / 3, 0, w / 3 - 0.5, 120), spec.title,
                                                       spec.image, spec.tag);
        button->addAction(kit::ControlEvent::TouchUpInside, [weak = kit::weakOf(this), tag = spec.tag] {
            if (auto self = weak.lock()) self->BtnAction(tag);
        });
        cell->contentView()->addSubview(button);
    }
    return cell;
}

void MyNewWalletViewController::BtnAction(int tag) {
    for (const auto& spec : kButtons) {
        if (spec.tag == tag) kit::Log::write(spec.title);
    }
    auto nav = navigationController();
    switch (tag) {
        case 1: {
            auto charge = std::make_shared<ChargeViewController>();
            charge->b_popToRoot = false;
            if (nav) nav->push(charge, true);
            return;
        }
        case 2:
            return openRecord("购买记录", "Public/getbuylist/idcard/");
        case 3:
            return openRecord("消费详情", "Public/getconsumelist/idcard/");
        case 4:
            if (nav) nav->push(std::make_shared<GiveEachOtherCoin>(), true);
            return;
        case 5:
            return openRecord("赠币详情", "Public/getcoinlist/idcard/");
        case 6:
            if (WebApi::isOffline()) {
                WebApi::showAlert(webtext::kOffline);
                return;
            }
            GetPassWordWithIdCard(kit::Settings::standard().text(kUserIdCard));
            return;
        default:
            return;
    }
}

void MyNewWalletViewController::openRecord(const std::string& title, const std::string& path) {
    auto page = std::make_shared<WebViewController>();
    page->setTitleName(title);
    const auto address = WebViewController::accountHistoryAddress(
        path, kit::Settings::standard().text(kUserIdCard).value_or(""));
    page->setURLstring(address.value_or(""));
    if (auto nav = navigationController()) nav->push(page, true);
}

void MyNewWalletViewController::GetPassWordWithIdCard(const std::optional<std::string>& idcard) {
    WebApi::sendSigned(kPayPasswordPath, {idcard}, {"idcard"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kTagPayPassword);
}

void MyNewWalletViewController::GetCoinNumberbyIdCard(const std::optional<std::string>& idcard) {
    WebApi::sendSigned(kStockPath, {idcard}, {"idcard"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kTagStock);
}

void MyNewWalletViewController::requestFinished(kit::HttpRequest& request) {
    dic = WebApi::replyDictionary(request);
    if (request.tag() == kTagStock) return stockReply();
    if (request.tag() == kTagPayPassword) return payPasswordReply();
}

void MyNewWalletViewController::requestFailed(kit::HttpRequest& request) {
    WebApi::logFailure(request);
    WebApi::showAlert(kRequestFailed);
}

void MyNewWalletViewController::stockReply() {
    if (!dic) return;
    const long long state = (*dic)["state"].intValue();
    if (state == 1) {
        kit::Settings::standard().set(kUserMineBalance, (*dic)["stock"]);
        WallettableView_->reloadRowsAtIndexPaths({{0, 0}});
    } else if (state == 0 && (*dic)["state"].isPresent()) {
        WebApi::showAlert((*dic)["message"].description());
    }
}

void MyNewWalletViewController::payPasswordReply() {
    if (!dic) return;
    if (!WebApi::succeeded(*dic)) {
        WebApi::showAlert(WebApi::message(*dic));
        return;
    }
    auto& store = kit::Settings::standard();
    const kit::Value& password = (*dic)["password"];
    if (password.isText() && password.text()->empty()) {
        store.remove(kUserPayword);
    } else {
        store.set(kUserPayword, password);
    }
    auto screen = std::make_shared<WalletPassWordViewController>();
    screen->FirstPass = std::nullopt;
    screen->RePassState = false;
    screen->isVerifyPW = false;
    if (auto nav = navigationController()) nav->push(screen, true);
}
