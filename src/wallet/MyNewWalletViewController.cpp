#include "wallet/MyNewWalletViewController.h"

#include "base/SettingsKeys.h"
#include "base/WebViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/net/ImageLoader.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TableViewCell.h"
#include "net/WebApi.h"
#include "wallet/ChargeViewController.h"
#include "wallet/GiveEachOtherCoin.h"
#include "wallet/NewWalletTableViewCell.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

constexpr const char* kPayPasswordPath = "Appapi/Password/getPwd";
constexpr const char* kStockPath = "Appapi/Wallet/getstock";
constexpr const char* kBannerPath = "Appapi/DisplayPic/getWalletPic";
constexpr const char* kBannerPlaceholder = "pic_banner_main_nor_wallet";
constexpr const char* kBalancePrefix = "Ovidra币：";
constexpr const char* kRequestFailed = "数据加载失败，请稍后重试";
constexpr double kOfflineSeconds = 3;
const kit::Color kBalanceGrey{0.4, 0.4, 0.4, 0.9};

}  // namespace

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
        tableheadview_->addSubview(banner_);
        banner_->setImage(bannerimage ? bannerimage : kit::Image::named(kBannerPlaceholder));
        if (!bannerimage) downloadbanner();
    }
    return tableheadview_;
}

void MyNewWalletViewController::downloadbanner() {
    if (!queue) queue = std::make_unique<kit::OperationQueue>();
    queue->addOperation([weak = kit::weakOf(this), address = WebApi::address(kBannerPath)] {
        auto image = imageFromURLString(address);
        kit::MainQueue::async([weak, image = std::move(image)] {
            auto self = weak.lock();
            if (!self) return;
            self->bannerimage = image ? image : kit::Image::named(kBannerPlaceholder);
            if (self->banner_) self->banner_->setImage(self->bannerimage);
        });
    });
}

std::shared_ptr<kit::Image> MyNewWalletViewController::imageFromURLString(const std::string& url) {
    auto bitmap = kit::ImageLoader::pictureAt(url);
    return bitmap ? kit::Image::fromBitmap(std::move(*bitmap)) : nullptr;
}

std::shared_ptr<kit::TableViewCell> MyNewWalletViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                                     kit::IndexPath path) {
    auto cell = std::make_shared<NewWalletTableViewCell>(WallettableView_->bounds().width());
    cell->showRow(path.row);
    if (path.row == 0) {
        const auto stored = kit::Settings::standard().get(kUserMineBalance);
        const std::string balance = stored && stored->isPresent() ? stored->description() : "0";
        const kit::Font font = kit::Font::named("Helvetica", 16);
        cell->balanceLabel()->setAttributedText(
            {{kBalancePrefix, font, kBalanceGrey}, {balance, font, kit::Color::red()}});
        return cell;
    }
    for (int tag = path.row * 3 - 2; tag <= path.row * 3; ++tag) {
        cell->button(tag)->addAction(kit::ControlEvent::TouchUpInside, [weak = kit::weakOf(this), tag] {
            if (auto self = weak.lock()) self->BtnAction(tag);
        });
    }
    return cell;
}

void MyNewWalletViewController::BtnAction(int tag) {
    if (const std::string title = NewWalletTableViewCell::titleOf(tag); !title.empty())
        kit::Log::write(title);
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
    } else if (state == 0) {                           // a reply without "state" reads as 0 too
        WebApi::showAlert(WebApi::message(*dic, ""));  // no message: an empty one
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
