/*
 * Builds the home tab. It has a bar with a customer-service button, a strip of four shortcut
 * buttons, and a grid whose header is a banner picture loaded from the server. On load it asks the
 * server for the jump list. Each dictionary in the reply's "list" is appended to productList_, and
 * the grid shows those entries, falling back to local pictures and titles past the list's end.
 * Tapping an entry either posts kOpenSecondVC or pushes a web page. Scan and charge need the full
 * identity keys and a gesture, and WiFi needs a stored phone number; otherwise a tagged two-button
 * alert offers the phone or identity verification.
 */
#include "app/FirstViewController.h"

#include "app/AppDelegate.h"
#include "app/MyCollectionViewCell.h"
#include "app/MyStyleButton.h"
#include "app/QRMainViewController.h"
#include "base/SettingsKeys.h"
#include "base/_7173GameViewController.h"
#include "directory/NetBarViewController.h"
#include "identity/NotifyViewController.h"
#include "identity/PhoneSelfViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "support/HelpMainViewControllerNew.h"
#include "venue/TwoCodeViewController.h"
#include "venue/VenueNetLogin.h"
#include "wallet/ChargeViewController.h"

namespace {

constexpr const char* kProductName = "Ovidra";
constexpr const char* kJumpListPath = "Appapi/GetJumpList/index";
constexpr const char* kHomePicturePath = "Appapi/DisplayPic/getHomePic";
constexpr const char* kBannerPlaceholder = "pic_banner_main_nor";
constexpr const char* kGameTitle = "精品手游";
constexpr const char* kGameCaption = "应用";
constexpr const char* kIdentityGateMessage = "该功能需进行实名认证，是否继续？";
constexpr const char* kPhoneGateMessage = "该功能需进行手机认证，是否继续？";
constexpr const char* kUnderReview = "正在进行认证审核，请勿重复认证";
constexpr double kStripHeight = 102;
constexpr double kTabBarHeight = 49;
constexpr double kBannerHeight = 128;

// Only whether the key is stored counts, not its value.
bool present(const char* key) {
    return kit::Settings::standard().has(key);
}

// The five keys of a fully verified user who also set a gesture pattern.
bool hasFullIdentityAndGesture() {
    return present(kUserIdCard) && present(kUserName) && present(kUserTelPhone) && present(kUserPhotoData) &&
           present(kUserGesturePassword);
}

// A reply value as text: texts as they are, numbers in their usual form, anything else empty.
std::string textOf(const kit::Value& value) {
    if (value.isText()) return *value.text();
    if (value.isNumber()) return value.description();
    return {};
}

std::shared_ptr<kit::Image> localPicture(int k) {
    // Local pictures are named by entry index, with the "m" prefix.
    return kit::Image::named(kit::format("m%ld", k));
}

}  // namespace

FirstViewController::FirstViewController() = default;

// The log-in run is a member: the page going away ends it.
FirstViewController::~FirstViewController() = default;

void FirstViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(kProductName, false, false, true, {});
    // Cleared before the request so the grid starts from the local entries alone.
    productList_.clear();
    // Eight local titles, read by entry number when the list has no entry there.
    titlesArray_ = {"餐饮", "住宿", "购物", "娱乐", "出行", "游戏资讯", "旅游", "应用"};
    // The grid is built before the request goes out, so the reply's reloadData finds it.
    makeUI();
    getMainView();
}

std::shared_ptr<MyStyleButton> FirstViewController::makeStripButton(int position, const char* image,
                                                                    const char* title,
                                                                    void (FirstViewController::*action)()) {
    const kit::Size strip = headview_->frame().size;
    auto button = std::make_shared<MyStyleButton>(
        kit::Rect(position * strip.width / 4, 0, strip.width / 4, strip.height));
    button->setImage(kit::Image::named(image));
    button->setTitle(title);
    button->titleLabel()->setFont(kit::Font::systemFont(14));
    button->titleLabel()->setTextAlignment(kit::TextAlignment::Center);
    button->setTitleColor(kit::Color::whiteColor());
    // The action takes no argument, unlike the guide's buttons.
    button->addAction(kit::ControlEvent::TouchUpInside, kit::weakCall(this, action));
    headview_->addSubview(button);
    return button;
}

void FirstViewController::makeUI() {
    auto& page = *view();
    const double W = kit::Device::current().width;
    // The help button is placed by the device width, while the strip and grid use the page's
    // bounds.
    const double V = page.bounds().width(), Hv = page.bounds().height();

    // Laid over the right end of the bar, which was added first.
    helpButton_ = std::make_shared<kit::Button>(kit::Rect(W - 65, 18, 80, 50), kit::ButtonType::Custom);
    helpButton_->setTitle("客服");
    helpButton_->titleLabel()->setFont(kit::Font::systemFont(14));
    // Right-aligned inside its own label, which the button sizes to the title: it stays centred.
    helpButton_->titleLabel()->setTextAlignment(kit::TextAlignment::Right);
    helpButton_->setTitleColor(kit::Color::whiteColor());
    helpButton_->addAction(kit::ControlEvent::TouchUpInside,
                           kit::weakCall(this, &FirstViewController::BtnHelp));
    page.addSubview(helpButton_);

    // The strip sits directly under the 64-point bar.
    headview_ = std::make_shared<kit::View>(kit::Rect(0, 64, V, kStripHeight));
    headview_->setBackgroundColor(kit::Color::rgb(66, 71, 78));
    page.addSubview(headview_);
    makeStripButton(0, "ic_shaoyishao_nor", "扫一扫", &FirstViewController::btnClickScan);
    makeStripButton(1, "ic_main_chongzhi_nor", "充值", &FirstViewController::btnClickCharge);
    makeStripButton(2, "ic_wifi_nor", "WIFI", &FirstViewController::btnClickWifi);
    makeStripButton(3, "ic_fujin_nor", "附近", &FirstViewController::btnClickNear);

    const double stripBottom = headview_->frame().maxY();
    kit::CollectionViewFlowLayout layout;
    layout.scrollDirection = kit::ScrollDirection::Vertical;
    // The grid fills the space from the strip to the 49-point tab bar: with Hv = 568 it starts at
    // 166 and is 353 high.
    MainCollectionView_ = std::make_shared<kit::CollectionView>(
        kit::Rect(0, stripBottom, V, Hv - stripBottom - kTabBarHeight), layout);
    // Shows through the gaps between the white cells as thin lines.
    MainCollectionView_->setBackgroundColor(kit::Color{0.4, 0.4, 0.4, 0.5});
    MainCollectionView_->setDataSource(std::weak_ptr<kit::CollectionViewDataSource>(kit::weakOf(this)));
    MainCollectionView_->setDelegate(std::weak_ptr<kit::CollectionViewDelegate>(kit::weakOf(this)));
    // Every cell has the same size, so each is built for it when it is made.
    const kit::Size item = *sizeForItemAtIndexPath(*MainCollectionView_, {});
    MainCollectionView_->registerCell(MyCollectionViewCell::kReuseIdentifier, [item] {
        return std::make_shared<MyCollectionViewCell>(kit::Rect({0, 0}, item));
    });
    MainCollectionView_->registerSupplementaryView(
        kit::kCollectionElementKindSectionHeader, kHeaderIdentifier,
        [] { return std::make_shared<kit::CollectionReusableView>(); });
    page.addSubview(MainCollectionView_);
}

// --- Grid ------------------------------------------------------------------------------------------

std::optional<kit::Size> FirstViewController::sizeForItemAtIndexPath(kit::CollectionView&, kit::IndexPath) {
    const double W = kit::Device::current().width;
    // Four columns, each 0.5 narrower than a quarter so the gaps show: with W = 320 a cell is 79.5
    // wide and (80 − 0.3)·1.4 = 111.58 high.
    return kit::Size{W / 4 - 0.5, (W / 4 - 0.3) * 1.4};
}

std::optional<kit::EdgeInsets> FirstViewController::insetForSectionAtIndex(kit::CollectionView&, int) {
    return kit::EdgeInsets{0.3, 0, 0.3, 0.3};
}

std::optional<kit::Size> FirstViewController::referenceSizeForHeaderInSection(kit::CollectionView&,
                                                                              int section) {
    // Only section 0 has the banner; other sections get a zero-size header.
    if (section != 0) return kit::Size{0, 0};
    return kit::Size{view()->bounds().width(), kBannerHeight};
}

const MainPuductData* FirstViewController::entry(int k) const {
    // Negative or out-of-range numbers give null, which callers treat as no server entry.
    if (k < 0 || static_cast<std::size_t>(k) >= productList_.size()) return nullptr;
    return &productList_[static_cast<std::size_t>(k)];
}

std::shared_ptr<kit::CollectionViewCell> FirstViewController::cellForItemAtIndexPath(
    kit::CollectionView& view, kit::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<MyCollectionViewCell>(
        view.dequeueReusableCell(MyCollectionViewCell::kReuseIdentifier, path));
    // A dequeued cell of another type yields no cell.
    if (!cell) return nullptr;
    cell->setBackgroundColor(kit::Color::whiteColor());
    const int k = entryNumber(path);
    // A short list leaves the cells past its end with their local entry.
    if (const MainPuductData* shown = entry(k)) {
        // The picture loader fetches web addresses only; with any other the placeholder stays.
        cell->imageViewSubject()->setImageWithURL(textOf(shown->icon), localPicture(k));
        const std::string title = textOf(shown->title);
        // The game entry's title is shown as the shorter caption "应用".
        cell->titleLabel()->setText(title == kGameTitle ? kGameCaption : title);
    } else {
        cell->imageViewSubject()->setImage(localPicture(k));
        // A local entry uses the picture and title for its own index.
        cell->titleLabel()->setText(titlesArray_[static_cast<std::size_t>(k)]);
    }
    return cell;
}

std::shared_ptr<kit::CollectionReusableView> FirstViewController::viewForSupplementaryElement(
    kit::CollectionView& view, const std::string& kind, kit::IndexPath path) {
    // Only section 0's header view is built; every other request gets null.
    if (kind != kit::kCollectionElementKindSectionHeader || path.section != 0) return nullptr;
    auto header = view.dequeueReusableSupplementaryView(kind, kHeaderIdentifier, path);
    if (!header) return nullptr;
    // The banner view is built once and kept for the page's life, then added to whichever header
    // the grid hands back.
    if (!tableheadview_) {
        tableheadview_ =
            std::make_shared<kit::View>(kit::Rect(0, 0, this->view()->bounds().width(), kBannerHeight));
        // One picture view serves every time the grid asks; asking again retries a failed download.
        bannerImageView_ = std::make_shared<kit::ImageView>(tableheadview_->bounds());
        tableheadview_->addSubview(bannerImageView_);
    }
    // The home-picture API address is used directly as the picture's address.
    bannerImageView_->setImageWithURL(WebApi::address(kHomePicturePath),
                                      kit::Image::named(kBannerPlaceholder));
    header->addSubview(tableheadview_);
    return header;
}

void FirstViewController::didSelectItemAtIndexPath(kit::CollectionView&, kit::IndexPath path) {
    if (const MainPuductData* chosen = entry(entryNumber(path))) {
        // The entry's chain value decides which way the jump goes.
        jumptoweb(chosen->link, chosen->title, chosen->chainInt);
    }
}

void FirstViewController::jumptoweb(const kit::Value& link, const kit::Value& title,
                                    const kit::Value& chain) {
    kit::Log::write(kit::format("+++++++++Chain == %@++++++", chain));
    // The chain is formatted as text: exactly "0" posts kOpenSecondVC and opens nothing here; any
    // other value opens the link in a web page.
    if (kit::format("%@", chain) == "0") {
        kit::Log::write("内联");
        kit::NotificationCenter::defaultCenter().post(kOpenSecondVC);
        return;
    }
    kit::Log::write("外链");
    auto page = std::make_shared<_7173GameViewController>();
    // Link and title pass through textOf, so values that are neither text nor number become empty.
    page->setWebUrl(textOf(link));
    page->setBlockTitle(textOf(title));
    if (auto nav = navigationController()) nav->push(page, true);
}

// --- Jump list -------------------------------------------------------------------------------------

void FirstViewController::getMainView() {
    // Sent without parameters; the reply comes back to requestFinished under kJumpListTag.
    WebApi::sendUnsigned(kJumpListPath, {}, std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)),
                         kJumpListTag);
}

void FirstViewController::requestFinished(kit::HttpRequest& request) {
    // The HUD goes for every reply, before the tag is checked.
    kit::ProgressHUD::dismiss(this);
    if (request.tag() != kJumpListTag) return;
    const auto reply = WebApi::replyDictionary(request);
    if (!reply) {
        // A reply that is not a dictionary only raises an alert, and the grid keeps its local
        // entries.
        WebApi::showAlert(webtext::kNotDictionary);
        return;
    }
    if (!WebApi::succeeded(*reply)) {
        // The server's own message is shown when the call did not succeed.
        WebApi::showAlert(WebApi::message(*reply));
        return;
    }
    info_ = (*reply)["list"];
    kit::Log::write(kit::format("infolist == %@", info_));
    // A list that is not an array counts as empty; elements that are not dictionaries are skipped.
    if (const auto* list = info_.array()) {
        for (const auto& element : *list) {
            if (!element.isDict()) continue;
            // Entries are appended to whatever productList_ already holds, in reply order.
            productList_.push_back({element["icon"], element["title"], element["link"], element["chain"]});
        }
    }
    // Redraws the grid so server entries take the place of local ones from index 0.
    MainCollectionView_->reloadData();
}

// --- Buttons ---------------------------------------------------------------------------------------

void FirstViewController::showGate(int tag) {
    // The tag picks the message and comes back to alertView with the user's answer.
    kit::AlertView::show(webtext::kTitle, tag == kPhoneGateTag ? kPhoneGateMessage : kIdentityGateMessage,
                         {"取消", "确定"}, std::weak_ptr<kit::AlertViewDelegate>(kit::weakOf(this)), tag);
}

void FirstViewController::btnClickScan() {
    // All five keys are required; a single missing one brings up the identity prompt.
    if (!hasFullIdentityAndGesture()) {
        showGate(kIdentityGateTag);
        return;
    }
    if (auto nav = navigationController()) nav->push(std::make_shared<TwoCodeViewController>(), true);
}

void FirstViewController::btnClickCharge() {
    kit::Log::write("充值");
    if (!hasFullIdentityAndGesture()) {
        showGate(kIdentityGateTag);
        return;
    }
    auto charge = std::make_shared<ChargeViewController>();
    charge->b_popToRoot = false;
    if (auto nav = navigationController()) nav->push(charge, true);
}

void FirstViewController::btnClickWifi() {
    // WiFi asks only for the phone number.
    if (!present(kUserTelPhone)) {
        showGate(kPhoneGateTag);
        return;
    }
    startVenueNetLogin();
}

void FirstViewController::startVenueNetLogin() {
    // A new run ends the one before it.
    venueNetLogin_ = VenueNetLogin::start(weak_from_this());
}

void FirstViewController::btnClickNear() {
    // "附近" opens the same net-bar list as btnClickNetbar.
    btnClickNetbar();
}

void FirstViewController::btnClickNetbar() {
    kit::Log::write("clicked the NetBarButton");
    if (auto nav = navigationController()) nav->push(std::make_shared<NetBarViewController>(), true);
}

void FirstViewController::BtnHelp() {
    kit::Log::write("帮助");
    if (auto nav = navigationController()) nav->push(std::make_shared<HelpMainViewControllerNew>(), true);
}

void FirstViewController::alertView(kit::AlertView& alertView, int buttonIndex) {
    // Only the second button, "确定", acts; cancelling does nothing.
    if (buttonIndex != 1) return;
    auto nav = navigationController();
    switch (alertView.tag()) {
        case kPhoneGateTag:
            if (nav) nav->push(std::make_shared<PhoneSelfViewController>(), true);
            break;
        case kIdentityGateTag: {
            auto app = AppDelegate::current();
            // While a photo verification waits for its verdict, only the under-review notice is
            // shown.
            if (app && app->Iscert()) {
                kit::BlockAlert::show(webtext::kTitle, kUnderReview, webtext::kOK);
                return;
            }
            // A user who verified phone and photo and set a gesture has nothing to verify again.
            if (present(kUserTelPhone) && present(kUserIdCard) && present(kUserPhotoData) &&
                present(kUserGesturePassword))
                return;
            // Any other user starts identity verification at NotifyViewController.
            if (nav) nav->push(std::make_shared<NotifyViewController>(), true);
            break;
        }
        default:
            break;
    }
}
