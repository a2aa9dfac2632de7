/*
 * Builds a list row's three subviews once, at construction, and places them on every layout pass
 * from the content view's size; setImageName swaps the icon picture by name.
 */
#include "ui/TemporaryTableViewCell.h"

#include "kit/ui/Font.h"
#include "kit/ui/Image.h"

namespace {
constexpr double kIconSide = 25;
constexpr double kMargin = 15;
}  // namespace

TemporaryTableViewCell::TemporaryTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
    initUI();
}

void TemporaryTableViewCell::initUI() {
    arrowView_ = std::make_shared<kit::ImageView>();
    arrowView_->setImage(kit::Image::named("common_arrow_content"));
    contentView()->addSubview(arrowView_);
    cellImage_ = std::make_shared<kit::ImageView>();
    contentView()->addSubview(cellImage_);
    nameLabel_ = std::make_shared<kit::Label>();
    nameLabel_->setFont(kit::Font::systemFont(17));
    nameLabel_->setTextColor(kit::Color::darkGray());
    contentView()->addSubview(nameLabel_);
    // The cell's own text label gets the same font and colour as nameLabel, so text shown in
    // either looks alike.
    textLabel()->setFont(kit::Font::systemFont(17));
    textLabel()->setTextColor(kit::Color::darkGray());
}

void TemporaryTableViewCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    const kit::Size s = contentView()->bounds().size;
    // Without an arrow picture, the layout falls back to an 8 by 13 point arrow, so room is still
    // kept at the right.
    const kit::Size arrow = arrowView_->image() ? arrowView_->image()->size() : kit::Size{8, 13};
    // For a 320 by 44 content view and an 8 by 13 arrow, the arrow sits at x 297 (320 − 15 − 8)
    // and y 15.5 ((44 − 13) / 2).
    arrowView_->setFrame(
        {s.width - kMargin - arrow.width, (s.height - arrow.height) / 2, arrow.width, arrow.height});
    cellImage_->setFrame({kMargin, (s.height - kIconSide) / 2, kIconSide, kIconSide});
    const double nameX = kMargin * 2 + kIconSide;
    // The name starts at 55 (two margins plus the icon) and ends 5 points before the arrow: 297 −
    // 55 − 5 = 237 wide in the example above.
    nameLabel_->setFrame({nameX, 0, arrowView_->frame().x() - nameX - 5, s.height});
}

void TemporaryTableViewCell::setImageName(const std::string& name) {
    imageName_ = name;
    cellImage_->setImage(kit::Image::named(name));
}
