/*
 * Builds the custom navigation bar shared by most screens and runs the city button's flow.
 * addNavBarWithTitle must run first: with hasMapBtn it creates locationBtn_, shows the first
 * stored history city through showpastcity, then subscribes to the locator's notifications and
 * starts GetMyCity. Without that button, showCity and placeArrow return at once. A located city
 * that differs from pastcity_ brings up an alert offering to switch, while a failed location with
 * no history opens the picker. didSelctedCity records the chosen key in CityHistory and keeps the
 * returned list in commonCitys_, and the picker's delegate calls update the button and dismiss the
 * picker.
 */
#include "base/QQViewController.h"

#include <charconv>

#include "base/SettingsKeys.h"
#include "city/City.h"
#include "city/CityHistory.h"
#include "city/CityNotifications.h"
#include "city/CityPickerController.h"
#include "city/CityTable.h"
#include "city/GetMyCity.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Application.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"

namespace {

// Notification name posted by the delete button's default action.
constexpr const char* kRemoveAllMessages = "RemoveAllMessages";
// The two %@ placeholders take the stored past city first and then the located city.
constexpr const char* kSwitchCityMessage = "您登陆的城市是%@，目前所在城市是%@是否要切换到所在城市。";
const std::vector<std::string> kHotCityKeys = {"299", "147", "146", "142", "143", "164"};

// A missing text and an empty text count as the same thing.
bool isEmpty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

}  // namespace

QQViewController::QQViewController() = default;

// The city observations are members: they end with the screen.
QQViewController::~QQViewController() = default;

// from_chars reads only the longest leading decimal, so "6.1.3" gives 6.1; if the text does not
// parse, version stays 0 and the pre-7 sizes apply.
double QQViewController::systemVersion() {
    auto text = kit::Device::current().systemVersion;
    double version = 0;
    std::from_chars(text.data(), text.data() + text.size(), version);
    return version;
}

// The buttons sit at navBarTop and are 44 high, so 20 + 44 gives the 64-point bar.
double QQViewController::navBarHeight() {
    return systemVersion() >= 7 ? 64 : 34;
}

double QQViewController::navBarTop() {
    return systemVersion() >= 7 ? 20 : 0;
}

// The base call always passes true, whatever `animated` was.
void QQViewController::viewWillAppear(bool animated) {
    (void)animated;
    kit::ViewController::viewWillAppear(true);
    kit::Application::shared().setStatusBarStyle(kit::StatusBarStyle::LightContent, false);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
    view()->setBackgroundColor(kit::Color::whiteColor());
    // kit adjusts no scroll-view insets by itself, so there is nothing to switch off on system 7.
}

void QQViewController::addNavBarWithTitle(const std::string& title, bool hasBackBtn, bool hasDeleBtn,
                                          bool hasMapBtn, std::function<void()> actionBlock) {
    auto& root = *view();
    const double viewWidth = root.bounds().width();
    const double screenWidth = kit::Device::current().width;
    const double top = navBarTop();

    navbgView_ = std::make_shared<kit::View>(kit::Rect(0, 0, viewWidth, navBarHeight()));
    navbgView_->setBackgroundColor(kit::Color::rgb(66, 71, 78));
    navbgView_->setUserInteractionEnabled(true);
    root.addSubview(navbgView_);

    // The title leaves 60 points on each side, so a 320-wide screen gets a 200-wide title.
    titleLabel_ = std::make_shared<kit::Label>(kit::Rect(60, top, screenWidth - 120, 44));
    titleLabel_->setBackgroundColor(kit::Color::clear());
    titleLabel_->setTextAlignment(kit::TextAlignment::Center);
    titleLabel_->setTextColor(kit::Color::whiteColor());
    titleLabel_->setFont(kit::Font::named("Helvetica-Bold", 17));
    titleLabel_->setText(title);
    navbgView_->addSubview(titleLabel_);

    if (hasBackBtn) {
        // The block is kept only when a back button exists, so without one backBtnClicked finds it
        // empty.
        block_ = std::move(actionBlock);
        auto back = std::make_shared<kit::Button>(kit::Rect(0, top, 50, 44), kit::ButtonType::Custom);
        back->setImage(kit::Image::named("navigationBar_back_btn"));
        back->addAction(kit::ControlEvent::TouchUpInside,
                        kit::weakCall(this, &QQViewController::backBtnClicked, back.get()));
        navbgView_->addSubview(back);
    }

    if (hasDeleBtn) {
        auto dele =
            std::make_shared<kit::Button>(kit::Rect(viewWidth - 50, top, 44, 44), kit::ButtonType::Custom);
        dele->setImage(kit::Image::named("delete"));
        // A pointer to a virtual member calls through the table, so a screen that replaces
        // removeAllMessages gets the tap.
        dele->addAction(kit::ControlEvent::TouchUpInside,
                        kit::weakCall(this, &QQViewController::removeAllMessages, dele.get()));
        navbgView_->addSubview(dele);
    }

    if (hasMapBtn) {
        // The city button moves right to x 35 when the back button takes the left edge, and sits
        // at 10 otherwise.
        locationBtn_ = std::make_shared<kit::Button>(kit::Rect(hasBackBtn ? 35 : 10, top + 4, 120, 40),
                                                     kit::ButtonType::Custom);
        locationBtn_->setBackgroundColor(kit::Color::clear());
        locationBtn_->setTitle("定位");
        locationBtn_->setContentHorizontalAlignment(kit::ContentHorizontalAlignment::Left);
        locationBtn_->titleLabel()->setFont(kit::Font::systemFont(14));
        locationBtn_->setTitleColor(kit::Color::whiteColor());
        locationBtn_->setImage(kit::Image::named("ic_jiantou_nor"));
        locationBtn_->addAction(kit::ControlEvent::TouchUpInside,
                                kit::weakCall(this, &QQViewController::Btnlocation));
        // Stays hidden until showCity gives it a name.
        locationBtn_->setHidden(true);
        navbgView_->addSubview(locationBtn_);

        // The past city is read before the locator starts, so getmycitylocation has pastcity_ to
        // compare with.
        showpastcity();
        getMycityLocation();
        auto& center = kit::NotificationCenter::defaultCenter();
        cityObservers_.push_back(center.observe(
            kBackChangeCityLocation,
            kit::weakBlock<const kit::Notification&>(
                this, [](QQViewController& self, const kit::Notification&) { self.showpastcity(); })));
        cityObservers_.push_back(center.observe(
            kGetLocationByHand,
            kit::weakBlock<const kit::Notification&>(
                this, [](QQViewController& self, const kit::Notification&) { self.Btnforcelocation(); })));
    }
}

void QQViewController::backBtnClicked(kit::Button*) {
    // Tests a copy first, because calling an empty std::function throws.
    if (auto action = block_) action();
}

void QQViewController::removeAllMessages(kit::Button*) {
    kit::NotificationCenter::defaultCenter().post(kRemoveAllMessages);
}

// Worked example with a 10-wide arrow and a 40-wide title: the title shifts left by 10 and the
// arrow right by 43, so the arrow ends up 3 points to the right of the text.
void QQViewController::placeArrow() {
    if (!locationBtn_) return;
    // Measure the button as it lays out without insets, then swap title and arrow.
    locationBtn_->setTitleEdgeInsets({});
    locationBtn_->setImageEdgeInsets({});
    locationBtn_->setNeedsLayout();
    locationBtn_->layoutIfNeeded();
    double w = locationBtn_->imageView()->frame().width();
    double t = locationBtn_->titleLabel()->bounds().width();
    locationBtn_->setTitleEdgeInsets({0, -w, 0, w});
    locationBtn_->setImageEdgeInsets({3, t + 3, 0, -t});
}

void QQViewController::showCity(const std::string& name) {
    if (!locationBtn_) return;
    locationBtn_->setTitle(name);
    placeArrow();
    locationBtn_->setHidden(false);
}

void QQViewController::showpastcity() {
    auto history = CityHistory::stored();
    // Cleared first, so an empty history leaves no stale city behind.
    pastcity_.reset();
    if (history.empty()) return;
    pastcity_ = CityName(history.front());
    // A key the table does not know leaves the title empty.
    if (!pastcity_)
        kit::Log::write("QQViewController: city key " + history.front() + " is not in the city table");
    showCity(pastcity_.value_or(""));
}

void QQViewController::getMycityLocation() {
    auto& center = kit::NotificationCenter::defaultCenter();
    cityObservers_.push_back(center.observe(
        kGetMyCityLocation,
        kit::weakBlock<const kit::Notification&>(
            this, [](QQViewController& self, const kit::Notification&) { self.getmycitylocation(); })));
    cityObservers_.push_back(center.observe(
        kGetMyCityLocationFail,
        kit::weakBlock<const kit::Notification&>(
            this, [](QQViewController& self, const kit::Notification&) { self.getmycitylocationfail(); })));
    GetMyCity::getlocation();
}

void QQViewController::getmycitylocation() {
    auto located = kit::Settings::standard().text(kUserCityloction);
    // A located name that has no key in the table stops here.
    if (!located || !CityId(*located)) {
        // Nothing the history could hold: offering the switch would change nothing.
        kit::Log::write("QQViewController: the located city is not in the city table");
        return;
    }
    const std::string city = *located;
    // With no past city, the located city is adopted at once without asking the user.
    if (isEmpty(pastcity_)) {
        showCity(city);
        didSelctedCity(city);
        return;
    }
    if (*pastcity_ == city) return;
    kit::BlockAlert::show("温馨提示", kit::format(kSwitchCityMessage, *pastcity_, city), "取消", {"确定"},
                          kit::weakBlock<int>(this, [city](QQViewController& self, int buttonIndex) {
                              // Index 1 is "确定"; the cancel button is 0.
                              if (buttonIndex != 1) return;
                              self.showCity(city);
                              self.didSelctedCity(city);
                          }));
}

void QQViewController::getmycitylocationfail() {
    // When history exists, the past city stays shown. Otherwise the user picks a city by hand and
    // the stale located city is removed.
    if (!CityHistory::stored().empty()) return;
    Btnlocation();
    kit::Settings::standard().remove(kUserCityloction);
}

void QQViewController::Btnlocation() {
    kit::Log::write("手动定位位置");
    auto picker = std::make_shared<CityPickerController>();
    picker->setDelegate(std::weak_ptr<CityPickerDelegate>(kit::weakOf(this)));
    std::optional<std::string> located = kit::Settings::standard().text(kUserCityloction);
    // The picker gets the located city's key, or no key when nothing was located or the name is
    // unknown.
    picker->setLocationCityID(located ? CityId(*located) : std::nullopt);
    picker->setHotCitys(kHotCityKeys);
    // The picker's back button is hidden when this screen has no city button or it is hidden.
    picker->setIshiddenback(!locationBtn_ || locationBtn_->isHidden());
    kit::NotificationCenter::defaultCenter().post(kUpdropCountysList);
    presentViewController(kit::NavigationController::make(picker), true);
}

void QQViewController::Btnforcelocation() {
    if (locationBtn_) locationBtn_->setHidden(true);
    Btnlocation();
    // Set after presenting, so it takes effect for the picker's later choice.
    isforce_ = true;
}

void QQViewController::didSelctedCity(const std::string& cityName) {
    auto key = CityId(cityName);
    if (!key) {
        kit::Log::write("QQViewController: " + cityName + " is not in the city table; history unchanged");
        return;
    }
    // Start from what is stored now: the picker may have recorded a city since this screen looked.
    commonCitys_ = CityHistory::record(*key);
    kit::NotificationCenter::defaultCenter().post(kChangeCityUpdateCountysList);
}

std::vector<std::string>& QQViewController::commonCitys() {
    // Loaded from the store on the first call and cached after that.
    if (!commonCitys_) commonCitys_ = CityHistory::stored();
    return *commonCitys_;
}

std::optional<std::string> QQViewController::CityName(const std::string& cityKey) const {
    return CityTable::main()->CityName(cityKey);
}

std::optional<std::string> QQViewController::CityId(const std::string& cityName) const {
    return CityTable::main()->CityId(cityName);
}

void QQViewController::cityPickerController(CityPickerController& picker, const City& city) {
    if (locationBtn_) {
        locationBtn_->setTitle(city.cityName);
        placeArrow();
    }
    picker.dismissViewController(true);
    if (locationBtn_) locationBtn_->setHidden(false);
    // isforce_ is never reset here, so after one forced location every later choice posts this
    // notification. This screen observes it and re-reads its past city.
    if (isforce_) kit::NotificationCenter::defaultCenter().post(kBackChangeCityLocation);
}

void QQViewController::cityPickerControllerDidCancel(CityPickerController& picker) {
    picker.dismissViewController(true);
}

void QQViewController::slideContent(const std::shared_ptr<kit::View>& content, double y, bool barToFront) {
    // Left empty when the bar need not return to the front.
    std::function<void(bool)> done;
    if (barToFront) {
        done = kit::weakBlock<bool>(this, [](QQViewController& self, bool) {
            if (self.navbgView_) self.view()->bringSubviewToFront(self.navbgView_.get());
        });
    }
    // Only the y of the content's frame changes; its x and size stay as they were.
    kit::View::animate(
        0.2,
        [content, y] {
            auto frame = content->frame();
            frame.origin.y = y;
            content->setFrame(frame);
        },
        std::move(done));
}
