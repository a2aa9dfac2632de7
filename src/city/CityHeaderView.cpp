#include "city/CityHeaderView.h"

CityHeaderView::CityHeaderView() {
    setBackgroundColor(kit::Color::rgb(247, 247, 247));
    titleLabel_ = std::make_shared<kit::Label>();
    titleLabel_->setFont(kit::Font::systemFont(16));
}

void CityHeaderView::setTitle(const std::string& title) {
    title_ = title;
    titleLabel_->setText(title);
}

void CityHeaderView::layoutSubviews() {
    // The label joins once the header is owned (a view cannot take subviews while it is being made).
    if (titleLabel_->superview() != this) addSubview(titleLabel_);
    titleLabel_->setFrame({10, 0, bounds().width() - 10, bounds().height()});
}
