/*
 * Builds the cell's fixed views once, at construction. They are placed from the device's width and
 * the arrow picture's size, not from the cell's bounds, and no layout method moves them later. The
 * icon and the arrow share the top edge 29 - ah, so both sit level whatever the arrow's height.
 * The built-in text label gets its font, colours and a frame at a third of the screen's width.
 */
#include "ui/QQTableViewCell.h"

#include "kit/foundation/Device.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"

QQTableViewCell::QQTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
    initUI();
}

void QQTableViewCell::initUI() {
    const double W = kit::Device::current().width;
    auto arrow = kit::Image::named("common_arrow_content");
    const double aw = arrow->size().width, ah = arrow->size().height;

    // The arrow frame is 5 points larger than the picture: a 13-point-high arrow sits from y = 16
    // to 34.
    arrowView_ = std::make_shared<kit::ImageView>(kit::Rect(W - 30, 29 - ah, aw + 5, ah + 5));
    arrowView_->setImage(arrow);
    contentView()->addSubview(arrowView_);

    cellImage_ = std::make_shared<kit::ImageView>(kit::Rect(W / 10, 29 - ah, aw + 6, ah + 6));
    contentView()->addSubview(cellImage_);

    nameLabel_ = std::make_shared<kit::Label>();
    contentView()->addSubview(nameLabel_);
    countLabel_ = std::make_shared<kit::Label>();
    contentView()->addSubview(countLabel_);

    textLabel()->setFont(kit::Font::systemFont(17));
    textLabel()->setTextColor(kit::Color::darkGray());
    textLabel()->setHighlightedTextColor(kit::Color::darkGray());
    textLabel()->setFrame({W / 3, 50, 50, 50});
    setBackgroundColor(kit::Color::clear());
}

void QQTableViewCell::setImageName(const std::string& name) {
    // The name is kept even if no picture of that name is found.
    imageName_ = name;
    cellImage_->setImage(kit::Image::named(name));
}
