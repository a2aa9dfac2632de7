/*
 * Runs the main tab screen: a bottom bar of four items above a container into which the chosen
 * page's view is swapped, and a half-transparent cover over the bar. Loading builds the bar,
 * attaches page 0, logs the stored account state, defers the account request one main-loop turn
 * and shows the pay-lock reminder when flagged. Bar taps reach tabbar, whose openXVC methods all
 * end in animationMove, which detaches the page curState_ names and attaches the new one. Pages 0,
 * 1 and 3 are made once; page 2 is made on every visit.
 */
#include "app/QRMainViewController.h"

#include <algorithm>
#include <utility>

#include "app/FirstViewController.h"
#include "app/SecondViewController.h"
#include "app/ThirdViewController.h"
#include "base/SettingsKeys.h"
#include "identity/IdentityReset.h"
#include "identity/NotifyViewController.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Application.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Font.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "support/FourthViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

// The bar is first built kItemHeight high; relayout then gives it this full height.
constexpr double kBarHeight = 49;
constexpr double kItemWidth = 106;
constexpr double kItemHeight = 43;
constexpr const char* kPayLockMessage = "您的Ovidra支付密码已经锁定，请重新设置密码";
constexpr const char* kNoReachMessage = "网络连接失败，请检查网络后，重新启动程序";
// The tag the mailbox check is handed; its request goes out under kMailboxTag all the same.
constexpr int kMailboxCallTag = 300;

// The four pages by index: caption, normal and focused icon.
struct Page {
    const char* title;
    const char* icon;
    const char* focusedIcon;
};
constexpr Page kPages[] = {
    {"首页", "bt_shouye_nor", "bt_shouye_press"},
    {"应用", "bt_youxi_nor", "bt_youxi_press"},
    {"我的", "bt_wode_nor", "bt_wode_press"},
    {"关于", "bt_faxian_nor", "bt_faxian_press"},
};
// The bar draws "关于" third and "我的" last; a tap still reports the page's own index.
constexpr int kDrawnOrder[] = {0, 1, 3, 2};

// Tests only whether the key is stored, not what it holds.
bool present(const char* key) {
    return kit::Settings::standard().has(key);
}

}  // namespace

// column_ picks only the first selection in initToolBars; setDefaultIndex selects initState_ right
// after.
QRMainViewController::QRMainViewController(int column) : column_(column) {
    for (const auto& page : kPages) {
        titleArray_.push_back(page.title);
        // Loaded in page order; initToolBars sizes every item's icon from the first one.
        iconArray_.push_back(kit::Image::named(page.icon));
        iconHlArray_.push_back(kit::Image::named(page.focusedIcon));
    }
}

QRMainViewController::~QRMainViewController() = default;

std::weak_ptr<QRMainVCDelegate> QRMainViewController::weakDelegate() {
    return std::weak_ptr<QRMainVCDelegate>(kit::weakOf(this));
}

void QRMainViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    auto& root = *view();
    root.setBackgroundColor(kit::Color::whiteColor());

    animationView_ = std::make_shared<kit::View>(root.frame());
    root.addSubview(animationView_);

    initToolBars();

    const double width = root.bounds().width(), height = root.bounds().height();
    // The cover starts 22 points above the bar and is 71 high, the bar's 49 plus those 22, so it
    // overlaps the bar completely.
    coverView_ = std::make_shared<kit::View>(kit::Rect(0, height - kBarHeight - 22, width, 71));
    coverView_->setBackgroundColor(kit::Color::black());
    coverView_->setAlpha(0.5);
    coverView_->setHidden(true);
    root.addSubview(coverView_);

    // Needs tabBar_, so it must follow initToolBars.
    setDefaultIndex();

    // The account's password and the ID number stay out of the log.
    auto& store = kit::Settings::standard();
    kit::Log::write(
        kit::format("ReadUserDefaults(kUserloginName):%@", store.get(kUserloginName).value_or(kit::Value())));
    kit::Log::write(std::string("ReadUserDefaults(kUserloginPassWord):") +
                    (present(kUserloginPassWord) ? "***" : "(null)"));
    kit::Log::write(kit::Log::masked(
        kit::format("ReadUserDefaults(kUserIdCard):%@", store.get(kUserIdCard).value_or(kit::Value()))));

    // The launch starts watching the network only after it has made its first screen: asked now,
    // the status would still say "no network" and lock a connected user out with the restart
    // prompt. One turn of the main loop later it is the real one.
    kit::MainQueue::async(kit::weakCall(this, &QRMainViewController::accountStep));
    // Unlike the account step this runs at once, since it reads only the store.
    payLockStep();

    // The token is kept in a member; the block reaches the screen through weakBlock rather than
    // holding it.
    openSecondObserver_ = kit::NotificationCenter::defaultCenter().observe(
        kOpenSecondVC,
        kit::weakBlock<const kit::Notification&>(
            this, [](QRMainViewController& self, const kit::Notification&) { self.openSecondViewC(); }));
}

void QRMainViewController::initToolBars() {
    const auto bounds = view()->bounds();
    tabBar_ =
        std::make_shared<QRTabBar>(kit::Rect(0, bounds.height() - kBarHeight, bounds.width(), kItemHeight), 1,
                                   kit::Image::named("tabbar_bg"));

    // On screens narrower than 424 points the gap is negative and neighbouring items overlap.
    const double gap = (bounds.width() - 4 * kItemWidth) / 5;
    const kit::Size icon = iconArray_.front()->size();
    std::vector<std::shared_ptr<QRTabBarItem>> items(4);
    for (int drawn = 0; drawn < 4; ++drawn) {
        const int index = kDrawnOrder[drawn];
        auto item = std::make_shared<QRTabBarItem>(
            kit::Rect((drawn + 1) * gap + drawn * kItemWidth, 2, kItemWidth, kItemHeight));
        item->setImageBackground(iconArray_[static_cast<std::size_t>(index)],
                                 iconHlArray_[static_cast<std::size_t>(index)],
                                 {36, 5, icon.width * 1.1, icon.height});
        auto caption = std::make_shared<kit::Label>(kit::Rect(36, 23, icon.width * 1.1, icon.height));
        caption->setText(kPages[index].title);
        caption->setTextColor(kit::Color::black());
        caption->setTextAlignment(kit::TextAlignment::Center);
        caption->setFont(kit::Font::systemFont(10));
        item->addSubview(caption);
        // Stored by page index, not drawn slot, so selecting item i picks page i wherever it is
        // drawn.
        items[static_cast<std::size_t>(index)] = item;
    }
    tabBar_->setTabBarItems(items);
    // Any column outside 0 to 3 falls back to the first page.
    tabBar_->selectItemAtIndex(column_ >= 0 && column_ < 4 ? static_cast<std::size_t>(column_) : 0);
    tabBar_->setDelegate(std::weak_ptr<QRTabBarDelegate>(kit::weakOf(this)));
    tabBar_->setIsShodowInTop(false);
    tabBar_->setShadowHeight(1);
    view()->addSubview(tabBar_);
    view()->bringSubviewToFront(tabBar_.get());

    // The one-run flag is cleared once the bar exists.
    if (kit::Settings::standard().text(kUserOnlyRunOne) == kYES)
        kit::Settings::standard().remove(kUserOnlyRunOne);
}

void QRMainViewController::setDefaultIndex() {
    // -1 makes animationMove see a change and attach page 0; getViewController(-1) returns
    // nothing, so nothing is detached.
    curState_ = -1;
    openFirstVC();
    // The unsigned cast turns negatives into large values, so -1 and 7 both fall back to 0.
    if (static_cast<unsigned>(initState_) > 3) initState_ = 0;
    tabBar_->selectItemAtIndex(static_cast<std::size_t>(initState_));
    preState_ = -1;
    curState_ = initState_;
}

// --- Start-up steps --------------------------------------------------------------------------------

void QRMainViewController::accountStep() {
    // A stored name and password mean the account already exists; without an ID number there is
    // nothing to send.
    if (present(kUserloginName) && present(kUserloginPassWord)) return;
    if (!present(kUserIdCard)) return;
    if (!WebApi::isOffline()) {
        CreateUserWithIdcard(kit::Settings::standard().text(kUserIdCard));
    } else {
        // Offline, no request is sent; the prompt asks for a restart instead.
        showNOreach(std::nullopt, std::nullopt, kNoReachMessage);
    }
}

void QRMainViewController::payLockStep() {
    auto& store = kit::Settings::standard();
    if (store.text(kUserforgetPassWordState) != kYES) return;
    // Cleared before the alert shows: one reminder per lock, even if the app stops before "确定".
    store.set(kUserforgetPassWordState, kNO);
    kit::BlockAlert::show(webtext::kTitle, kPayLockMessage, webtext::kOK, {},
                          kit::weakBlock<int>(this, [](QRMainViewController& self, int) {
                              kit::Log::write("跳转设置消费密码");
                              // The old pay password is removed before the creation screen is
                              // pushed, whether or not a navigation stack exists.
                              kit::Settings::standard().remove(kUserPayword);
                              auto create = std::make_shared<WalletPassWordViewController>();
                              create->FirstPass = std::nullopt;
                              create->isVerifyPW = false;
                              create->isAuthen = false;
                              if (auto nav = self.navigationController()) nav->push(create, true);
                          }));
}

// --- Appearance and bar ----------------------------------------------------------------------------

void QRMainViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    kit::Application::shared().setStatusBarStyle(kit::StatusBarStyle::LightContent, false);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
    // Page 2 is marked again on each appearance, not only when first made.
    if (thirdVC_) thirdVC_->setSurePut(true);
    relayout();
    // The mailbox check runs on every appearance and again on each page-2 visit.
    CheckEmailStatusUrlWithVeruyString(kit::Settings::standard().text(kUserIdCard), WebApi::verifyKeyString(),
                                       "GUID", kMailboxCallTag);
}

void QRMainViewController::relayout() {
    const auto bounds = view()->bounds();
    animationView_->setFrame(bounds);
    const auto bar = tabBar_->frame();
    // Hidden places the bar's top at the bottom edge, off screen; shown places it kBarHeight
    // above.
    tabBar_->setFrame({bar.x(), isTabBarHidden_ ? bounds.height() : bounds.height() - kBarHeight,
                       bounds.width(), kBarHeight});
    const auto placed = tabBar_->frame();
    // The cover follows the bar, staying 22 points above its top.
    coverView_->setFrame({placed.x(), placed.y() - 22, bounds.width(), 71});
}

void QRMainViewController::setTabBarHidden(bool hidden, bool animated) {
    // An unchanged state returns at once, so no animation runs.
    if (hidden == isTabBarHidden_) return;
    isTabBarHidden_ = hidden;
    auto move = [this] {
        const auto bounds = view()->bounds();
        auto bar = tabBar_->frame();
        // Uses the bar's current height, not kBarHeight, so a bar not yet laid out by relayout
        // moves by its built height.
        const double y = isTabBarHidden_ ? bounds.height() : bounds.height() - bar.height();
        tabBar_->setFrame({bar.x(), y, bar.width(), bar.height()});
    };
    if (animated) {
        kit::View::animate(0.3, move);
    } else {
        move();
    }
}

// --- Pages -----------------------------------------------------------------------------------------

void QRMainViewController::tabbar(QRTabBar&, std::size_t index) {
    // The index is a page index because items are stored by page; default covers 3 and anything
    // larger.
    switch (index) {
        case 0:
            openFirstVC();
            break;
        case 1:
            openSecondVC();
            break;
        case 2:
            openThirdVC();
            break;
        default:
            openFourthVC();
            break;
    }
}

void QRMainViewController::preparePage(kit::ViewController& page) {
    page.view()->setFrame(view()->bounds());
}

void QRMainViewController::openFirstVC() {
    if (!firstVC_) {
        firstVC_ = std::make_shared<FirstViewController>();
        firstVC_->setTabDelegate(weakDelegate());
        preparePage(*firstVC_);
    }
    // When page 0 is already current, animationMove changes nothing.
    animationMove(animationView_.get(), curState_, 0);
}

void QRMainViewController::openSecondVC() {
    if (!secondVC_) {
        secondVC_ = std::make_shared<SecondViewController>();
        secondVC_->setTabDelegate(weak_from_this());
        preparePage(*secondVC_);
    }
    animationMove(animationView_.get(), curState_, 1);
}

void QRMainViewController::openThirdVC() {
    // A new page on every visit: it reads the store as it is now. The last visit's page goes only
    // once the new one has filled its menu, so the pictures both show (the row icons, the stars)
    // pass to the new page as they are, decoded and with their pixels kept, instead of going with
    // the old page and being read from disk again.
    auto page = std::make_shared<ThirdViewController>();
    page->setTabDelegate(weakDelegate());
    preparePage(*page);
    // previous holds the old page until this method returns, after the new page has filled its
    // menu.
    const auto previous = std::exchange(thirdVC_, page);
    thirdVC_->setSurePut(true);
    CheckEmailStatusUrlWithVeruyString(kit::Settings::standard().text(kUserIdCard), WebApi::verifyKeyString(),
                                       "GUID", kMailboxCallTag);
    animationMove(animationView_.get(), curState_, 2);
    thirdVC_->test();
}

void QRMainViewController::openFourthVC() {
    if (!fourthVC_) {
        fourthVC_ = std::make_shared<FourthViewController>();
        fourthVC_->setTabDelegate(weakDelegate());
        preparePage(*fourthVC_);
    }
    animationMove(animationView_.get(), curState_, 3);
}

void QRMainViewController::openSecondViewC() {
    if (tabBar_) tabBar_->selectItemAtIndex(1);
    openSecondVC();
}

std::shared_ptr<kit::ViewController> QRMainViewController::getViewController(int index) const {
    switch (index) {
        case 0:
            return firstVC_;
        case 1:
            return secondVC_;
        case 2:
            return thirdVC_;
        case 3:
            return fourthVC_;
        default:
            return nullptr;
    }
}

// Detaches before attaching; an index outside 0 to 3 yields nothing and is skipped, as with -1 at
// start-up.
void QRMainViewController::animationMove(kit::View*, int from, int to) {
    if (from == to) return;
    if (auto leaving = getViewController(from)) {
        leaving->removeFromParentViewController();
        leaving->view()->removeFromSuperview();
    }
    if (auto arriving = getViewController(to)) {
        animationView_->addSubview(arriving->view());
        addChildViewController(arriving);
    }
    // Both states change even when a page was missing, so curState_ always names the page last
    // asked for.
    preState_ = from;
    curState_ = to;
}

// --- QRMainVCDelegate ------------------------------------------------------------------------------

void QRMainViewController::pushQRViewController(const std::shared_ptr<kit::ViewController>& controller,
                                                bool animated) {
    auto nav = navigationController();
    if (!nav || !controller) return;
    const auto& stack = nav->viewControllers();
    // A controller already on the stack is popped back to rather than pushed a second time.
    if (std::find(stack.begin(), stack.end(), controller) != stack.end()) {
        nav->popTo(controller.get(), animated);
    } else {
        nav->push(controller, animated);
    }
}

bool QRMainViewController::existQRViewController(const std::string& className) const {
    auto nav = navigationController();
    if (!nav) return false;
    const auto& stack = nav->viewControllers();
    // Matches by class name only, so any controller whose className() equals, say,
    // "FirstViewController" counts.
    return std::any_of(stack.begin(), stack.end(),
                       [&](const auto& each) { return each->className() == className; });
}

void QRMainViewController::coverViewHidden(bool hidden) {
    coverView_->setHidden(hidden);
    // The bar takes touches only while the cover is hidden.
    tabBar_->setUserInteractionEnabled(hidden);
    if (!hidden) view()->bringSubviewToFront(coverView_.get());
}

void QRMainViewController::switchToMainView(int index) {
    // Selects the bar item only; an index outside 0 to 3 is ignored.
    if (index >= 0 && index < 4) tabBar_->selectItemAtIndex(static_cast<std::size_t>(index));
}

void QRMainViewController::alertView(kit::AlertView&, int buttonIndex) {
    // Only button 1 acts, and only when any of phone, ID number, photo or gesture password is
    // missing from the store.
    if (buttonIndex != 1) return;
    auto& store = kit::Settings::standard();
    const bool complete = store.has(kUserTelPhone) && store.has(kUserIdCard) && store.has(kUserPhotoData) &&
                          store.has(kUserGesturePassword);
    if (complete) return;
    if (auto nav = navigationController()) nav->push(std::make_shared<NotifyViewController>(), true);
}

void QRMainViewController::alertViewDidDismiss(kit::AlertView&, int) {}

void QRMainViewController::alertViewCancel(kit::AlertView&) {}

void QRMainViewController::animationDidStart() {}

void QRMainViewController::animationDidStop(bool) {}
