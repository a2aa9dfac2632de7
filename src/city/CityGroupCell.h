#pragma once

#include <memory>
#include <string>
#include <vector>

#include "city/City.h"
#include "kit/ui/Button.h"
#include "kit/ui/TableViewCell.h"

// Told which city button of a group cell was tapped; held weakly.
class CityGroupCellDelegate {
public:
    virtual ~CityGroupCellDelegate() = default;
    virtual void cityGroupCellDidSelectCity(const City& city) = 0;
};

// One of the city picker's three top rows: a title over a grid of city buttons, or "暂无数据".
class CityGroupCell : public kit::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CityGroupCell";

    CityGroupCell();
    std::string className() const override { return "CityGroupCell"; }

    void setDelegate(std::weak_ptr<CityGroupCellDelegate> d) { delegate_ = std::move(d); }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::vector<City>& cityArray() const { return cityArray_; }
    // Reuses the buttons it has by position, adds the missing ones and takes off the rest.
    void setCityArray(std::vector<City> cities);
    const std::vector<std::shared_ptr<kit::Button>>& arrayCityButtons() const { return arrayCityButtons_; }
    const std::shared_ptr<kit::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<kit::Label>& noDataLabel() const { return noDataLabel_; }

    // The row height for these cities on the current screen.
    static double getCellHeightOfCityArray(const std::vector<City>& cities);
    // The same for `count` cities in a cell `width` points wide.
    static double heightFor(std::size_t count, double width);

    void layoutSubviews() override;

private:
    void cityButtonDown(int tag);

    std::weak_ptr<CityGroupCellDelegate> delegate_;
    std::string title_;
    std::vector<City> cityArray_;
    std::shared_ptr<kit::Label> titleLabel_, noDataLabel_;
    std::vector<std::shared_ptr<kit::Button>> arrayCityButtons_;
};
