#pragma once

#include <memory>
#include <string>

#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"
#include "ui/MyMainButton.h"

// A venue row: the venue's picture with rounded corners at the left, its name, a recommendation
// line, its place and price, and the location button at the right. Below them three buttons side
// by side ("应用", "网吧快递", "游戏资讯", tags 1 to 3), hidden until a list shows them.
class MainTableViewCell : public kit::TableViewCell {
public:
    static constexpr double kRowHeight = 88;
    static constexpr double kButtonsHeight = 80;

    explicit MainTableViewCell(kit::TableViewCellStyle style = kit::TableViewCellStyle::Default,
                               std::string reuseIdentifier = {});
    std::string className() const override { return "MainTableViewCell"; }

    const std::shared_ptr<kit::ImageView>& cellImage() const { return cellImage_; }
    const std::shared_ptr<kit::Label>& recommendLabel() const { return recommendLabel_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<kit::Label>& placeLabel() const { return placeLabel_; }
    const std::shared_ptr<kit::Label>& priceLabel() const { return priceLabel_; }
    const std::shared_ptr<kit::Button>& NetBarButton() const { return NetBarButton_; }
    // Button `tag` (1 to 3).
    std::shared_ptr<MyMainButton> button(int tag) const;

    void layoutSubviews() override;

private:
    std::shared_ptr<kit::ImageView> cellImage_;
    std::shared_ptr<kit::Label> recommendLabel_, nameLabel_, placeLabel_, priceLabel_;
    std::shared_ptr<kit::Button> NetBarButton_;
    std::shared_ptr<MyMainButton> buttons_[3];
};
