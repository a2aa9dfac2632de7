#pragma once

#include <memory>
#include <string>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

// The app's list cell with an icon, a name, a count and an arrow at the right (the about tab's
// rows). The user of the cell places and fills the name and count labels.
class QQTableViewCell : public kit::TableViewCell {
public:
    QQTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "QQTableViewCell"; }

    const std::shared_ptr<kit::ImageView>& cellImage() const { return cellImage_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<kit::Label>& countLabel() const { return countLabel_; }
    const std::shared_ptr<kit::ImageView>& arrowView() const { return arrowView_; }
    const std::string& imageName() const { return imageName_; }
    // Keeps the name and shows the picture of that name as the icon.
    void setImageName(const std::string& name);

private:
    void initUI();
    std::shared_ptr<kit::ImageView> cellImage_, arrowView_;
    std::shared_ptr<kit::Label> nameLabel_, countLabel_;
    std::string imageName_;
};
