/*
 * Builds a grid cell whose content view fills it, then lays out a picture and a caption in
 * proportion to the cell's size.
 */
#include "app/MyCollectionViewCell.h"

#include "kit/ui/Font.h"

MyCollectionViewCell::MyCollectionViewCell(kit::Rect frame) {
    setFrame(frame);
    contentView()->setFrame({0, 0, frame.width(), frame.height()});
    initView(frame.size);
}

void MyCollectionViewCell::initView(kit::Size size) {
    const double w = size.width, h = size.height;
    // The picture is a square of side 0.45w starting at 0.275w, so it is centred; a 100-wide,
    // 120-high cell gets a 45 by 45 picture at (27.5, 24).
    imageViewSubject_ = std::make_shared<kit::ImageView>(kit::Rect(0.275 * w, h / 5, 0.45 * w, 0.45 * w));
    contentView()->addSubview(imageViewSubject_);

    titleLabel_ = std::make_shared<kit::Label>(kit::Rect(0, 0.55 * h, w, 40));
    titleLabel_->setFont(kit::Font::named("Helvetica", 14));
    titleLabel_->setTextAlignment(kit::TextAlignment::Center);
    titleLabel_->setTextColor(kit::Color::gray());
    contentView()->addSubview(titleLabel_);
}
