/*
 * Builds a menu row's subviews once, at construction: an arrow at the right edge, an icon near the
 * left and an empty name label that the page frames and fills. setImageName later swaps the icon's
 * picture.
 */
#include "app/ThirdTableViewCell.h"

#include "kit/foundation/Device.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"

ThirdTableViewCell::ThirdTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
    initUI();
}

void ThirdTableViewCell::initUI() {
    const double W = kit::Device::current().width;
    auto arrow = kit::Image::named("common_arrow_content");
    const double aw = arrow->size().width, ah = arrow->size().height;

    // For an arrow picture 20 points high on a 320-point screen, the arrow sits at x 290 and y 29
    // − 20 / 1.15 ≈ 11.6. Its frame is 5 points wider and taller than the picture.
    arrowView_ = std::make_shared<kit::ImageView>(kit::Rect(W - 30, 29 - ah / 1.15, aw + 5, ah + 5));
    arrowView_->setImage(arrow);
    contentView()->addSubview(arrowView_);

    // The icon's frame is sized from the arrow picture plus 6 points, because the icon's own
    // picture only arrives later through setImageName.
    cellImage_ = std::make_shared<kit::ImageView>(kit::Rect(W / 10, 29 - ah, aw + 6, ah + 6));
    contentView()->addSubview(cellImage_);

    // The label is made without a frame; cellForRowAtIndexPath gives it one on every use.
    nameLabel_ = std::make_shared<kit::Label>();
    contentView()->addSubview(nameLabel_);

    // The cell's own text label is not used by the page; it keeps the look it was given.
    textLabel()->setFont(kit::Font::systemFont(17));
    textLabel()->setTextColor(kit::Color::darkGray());
    textLabel()->setHighlightedTextColor(kit::Color::darkGray());
    textLabel()->setFrame({W / 3, 50, 50, 50});
    setBackgroundColor(kit::Color::clear());
}

void ThirdTableViewCell::setImageName(const std::string& name) {
    imageName_ = name;
    cellImage_->setImage(kit::Image::named(name));
}
