#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

class ChargeTableViewCellDelegate {
public:
    virtual ~ChargeTableViewCellDelegate() = default;
    virtual void PriceDidSelectCity(int index) = 0;
};

// The charge screen's price packages: one rounded button per package, three to a row on a phone,
// the chosen one in blue; a notice line above and a placeholder until the list arrives.
class ChargeTableViewCell : public kit::TableViewCell {
public:
    ChargeTableViewCell();
    std::string className() const override { return "ChargeTableViewCell"; }

    std::weak_ptr<ChargeTableViewCellDelegate> delegate;

    void setPriceArray(const std::vector<std::string>& prices);
    const std::vector<std::string>& PriceArray() const { return PriceArray_; }
    const std::vector<std::shared_ptr<kit::Button>>& arrayPriceButtons() const { return arrayPriceButtons_; }
    std::shared_ptr<kit::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<kit::Label> noDataLabel() const { return noDataLabel_; }

    void layoutSubviews() override;
    // 62 without packages; otherwise 41 a row of buttons plus 55.
    static double getCellHeightOfCityArray(const std::vector<std::string>* prices);

private:
    void cityButtonDown(const std::shared_ptr<kit::Button>& button);

    std::shared_ptr<kit::Label> titleLabel_;
    std::shared_ptr<kit::Label> noDataLabel_;
    std::vector<std::string> PriceArray_;
    std::vector<std::shared_ptr<kit::Button>> arrayPriceButtons_;
    std::weak_ptr<kit::Button> tagButton;
    std::weak_ptr<kit::Button> OldButton;
};
