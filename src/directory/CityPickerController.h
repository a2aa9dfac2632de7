#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "directory/City.h"
#include "directory/CityPickerDelegate.h"
#include "kit/ui/ViewController.h"

namespace kit {
class Button;
class ScrollView;
class View;
}  // namespace kit

// The city picker, shown modally inside a navigation stack by a screen with a city button.
//
// Stand-in until the venue directory lands: it has the real properties and the real choice
// (record in the city history, tell the delegate, post "ChangeCityUpdateCountysList"), and shows
// the located, recent and hot cities as buttons over a plain list of every city of the table. The
// search bar and the section index come with the real screen.
class CityPickerController : public kit::ViewController {
public:
    CityPickerController() = default;
    std::string className() const override { return "CityPickerController"; }

    // Set by the opener before the picker is shown. The delegate is not owned.
    std::shared_ptr<CityPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CityPickerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::optional<std::string>& locationCityID() const { return locationCityID_; }
    void setLocationCityID(std::optional<std::string> key) { locationCityID_ = std::move(key); }
    const std::vector<std::string>& hotCitys() const { return hotCitys_; }
    void setHotCitys(std::vector<std::string> keys) { hotCitys_ = std::move(keys); }
    // True: no "取消", the user has to choose.
    bool ishiddenback() const { return ishiddenback_; }
    void setIshiddenback(bool hidden) { ishiddenback_ = hidden; }

    void viewDidLoad() override;

    // The one way a city is chosen: records it in the history, tells the delegate, then posts
    // "ChangeCityUpdateCountysList".
    void didSelctedCity(const City& city);
    // "取消": tells the delegate; nothing is stored or posted.
    void cancel();

    // The three top groups, looked up in the table when the picker loads.
    const std::vector<City>& localCityData() const { return localCityData_; }
    const std::vector<City>& commonCityData() const { return commonCityData_; }
    const std::vector<City>& hotCityData() const { return hotCityData_; }

    // Height of a group of city buttons for `count` cities on a screen `width` points wide.
    static double groupHeight(std::size_t count, double width);

private:
    std::vector<City> lookUp(const std::vector<std::string>& keys, const char* missingLog) const;
    double addGroup(double y, const std::string& title, const std::vector<City>& cities);
    std::shared_ptr<kit::Button> cityButton(const City& city);

    std::weak_ptr<CityPickerDelegate> delegate_;
    std::optional<std::string> locationCityID_;
    std::vector<std::string> hotCitys_;
    bool ishiddenback_ = false;

    std::vector<City> cityData_;
    std::vector<City> localCityData_, commonCityData_, hotCityData_;
    std::shared_ptr<kit::ScrollView> list_;
};
