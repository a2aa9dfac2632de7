#pragma once

#include <memory>
#include <string>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

// A row of the personal centre's menu: an icon, a name the page places and fills, and an arrow at
// the right, standing a little lower than on the app's other list cell (QQTableViewCell), which
// also carries a count label this row has no use for.
class ThirdTableViewCell : public kit::TableViewCell {
public:
    ThirdTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "ThirdTableViewCell"; }

    const std::shared_ptr<kit::ImageView>& cellImage() const { return cellImage_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<kit::ImageView>& arrowView() const { return arrowView_; }
    const std::string& imageName() const { return imageName_; }
    // Keeps the name and shows the picture of that name as the icon.
    void setImageName(const std::string& name);

private:
    void initUI();
    std::shared_ptr<kit::ImageView> cellImage_, arrowView_;
    std::shared_ptr<kit::Label> nameLabel_;
    std::string imageName_;
};
