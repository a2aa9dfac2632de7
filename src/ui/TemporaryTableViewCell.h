#pragma once

#include <memory>
#include <string>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

// A plain list row: an icon at the left, a name beside it and an arrow at the right, placed from
// the row's own size.
class TemporaryTableViewCell : public kit::TableViewCell {
public:
    explicit TemporaryTableViewCell(kit::TableViewCellStyle style = kit::TableViewCellStyle::Default,
                                    std::string reuseIdentifier = {});
    std::string className() const override { return "TemporaryTableViewCell"; }

    const std::shared_ptr<kit::ImageView>& cellImage() const { return cellImage_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<kit::ImageView>& arrowView() const { return arrowView_; }
    const std::string& imageName() const { return imageName_; }
    // Keeps the name and shows the picture of that name as the icon.
    void setImageName(const std::string& name);

    void layoutSubviews() override;

private:
    void initUI();
    std::shared_ptr<kit::ImageView> cellImage_, arrowView_;
    std::shared_ptr<kit::Label> nameLabel_;
    std::string imageName_;
};
