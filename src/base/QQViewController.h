#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "city/CityPickerDelegate.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class CityPickerController;
struct City;

// The base of almost every screen: its own navigation bar (the system bar stays hidden) with a
// title, an optional back button running the screen's block, an optional delete button and an
// optional city button that shows the user's city and keeps the history of chosen cities.
class QQViewController : public kit::ViewController, public CityPickerDelegate {
public:
    QQViewController();
    ~QQViewController() override;
    std::string className() const override { return "QQViewController"; }

    // Every subclass calls this first from its own viewWillAppear.
    void viewWillAppear(bool animated) override;

    // Builds the bar on top of the view, once per screen, in its load step.
    void addNavBarWithTitle(const std::string& title, bool hasBackBtn, bool hasDeleBtn, bool hasMapBtn,
                            std::function<void()> actionBlock);

    // The bar buttons' actions, handed the button tapped (none when not called by a tap).
    void backBtnClicked(kit::Button* sender);
    // The delete button's action; a subclass may replace it.
    virtual void removeAllMessages(kit::Button* sender);

    // The city button and the city locator's results.
    void Btnlocation();
    void Btnforcelocation();
    void showpastcity();
    void getMycityLocation();
    void getmycitylocation();
    void getmycitylocationfail();
    void didSelctedCity(const std::string& cityName);
    std::vector<std::string>& commonCitys();

    // City table lookups: key → name and name → key.
    std::optional<std::string> CityName(const std::string& cityKey) const;
    std::optional<std::string> CityId(const std::string& cityName) const;

    void cityPickerController(CityPickerController& picker, const City& city) override;
    void cityPickerControllerDidCancel(CityPickerController& picker) override;

    const std::function<void()>& block() const { return block_; }
    void setBlock(std::function<void()> block) { block_ = std::move(block); }
    std::shared_ptr<kit::View> navbgView() const { return navbgView_; }
    void setNavbgView(std::shared_ptr<kit::View> view) { navbgView_ = std::move(view); }
    std::shared_ptr<kit::Button> locationBtn() const { return locationBtn_; }
    void setLocationBtn(std::shared_ptr<kit::Button> button) { locationBtn_ = std::move(button); }
    const std::optional<std::string>& pastcity() const { return pastcity_; }
    bool isforce() const { return isforce_; }
    // The bar's title label (null before the bar is built).
    std::shared_ptr<kit::Label> titleLabel() const { return titleLabel_; }

    // The device's system version read as a decimal number ("9.3" → 9.3, "6.1.3" → 6.1).
    static double systemVersion();
    // Bar height (64 on system 7 and later, 34 before) and the top of its buttons (20 or 0).
    static double navBarHeight();
    static double navBarTop();
    // Moves `content` to `y` in 0.2 s, as screens do when the keyboard comes and goes; with
    // `barToFront` the bar is brought back above the moved content afterwards.
    void slideContent(const std::shared_ptr<kit::View>& content, double y, bool barToFront);

private:
    // Shows `name` on the city button with the arrow right of it, and shows the button.
    void showCity(const std::string& name);
    void placeArrow();

    std::optional<std::string> pastcity_;
    std::optional<std::vector<std::string>> commonCitys_;
    bool isforce_ = false;
    std::function<void()> block_;
    std::shared_ptr<kit::View> navbgView_;
    std::shared_ptr<kit::Button> locationBtn_;
    std::shared_ptr<kit::Label> titleLabel_;
    std::vector<kit::NotificationCenter::Observation> cityObservers_;
};
