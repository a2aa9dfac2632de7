#include "wallet/NewWalletTableViewCell.h"

namespace {

const kit::Color kButtonGrey{0.4, 0.4, 0.4, 0.9};
constexpr double kBalanceHeight = 45;
constexpr double kButtonHeight = 120;

struct ButtonSpec {
    const char* title;
    const char* image;
};
constexpr ButtonSpec kButtons[] = {{"充值", "ic_chongzhi_nor"},           {"购买记录", "ic_goumaijilu_nor"},
                                   {"消费详情", "ic_xiaofeixiangqing_nor"}, {"赠币", "ic_zengbi_nor"},
                                   {"赠币详情", "ic_zengbixiangqing_nor"},  {"支付安全", "ic_zhifuanquan_nor"}};

}  // namespace

MyWalletButton::MyWalletButton(kit::Rect frame, const std::string& title, const std::string& image, int tag)
    : kit::Button(frame, kit::ButtonType::Custom) {
    setBackgroundColor(kit::Color::whiteColor());
    setTitle(title);
    setTitleColor(kButtonGrey);
    titleLabel()->setFont(kit::Font::named("Helvetica", 15));
    titleLabel()->setTextAlignment(kit::TextAlignment::Center);
    setImage(kit::Image::named(image));
    setTag(tag);
}

void MyWalletButton::layoutSubviews() {
    kit::Button::layoutSubviews();
    const kit::Rect content = bounds();
    if (imageView()) imageView()->setFrame({content.x() + content.width() / 2 - 14, 33, 27, 27});
    titleLabel()->setFrame({content.x(), 64, content.width(), 30});
}

NewWalletTableViewCell::NewWalletTableViewCell(double width) {
    setSeparatorInsetLeft(0);
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    balanceLabel_ = std::make_shared<kit::Label>(kit::Rect(0, 0, width, kBalanceHeight));
    balanceLabel_->setTextAlignment(kit::TextAlignment::Center);
    balanceLabel_->setHidden(true);
    contentView()->addSubview(balanceLabel_);
    for (int i = 0; i < 6; ++i) {
        const double x = width * (i % 3) / 3;
        auto button = std::make_shared<MyWalletButton>(kit::Rect(x, 0, width / 3 - 0.5, kButtonHeight),
                                                       kButtons[i].title, kButtons[i].image, i + 1);
        button->setHidden(true);
        contentView()->addSubview(button);
        buttons_[static_cast<std::size_t>(i)] = button;
    }
}

void NewWalletTableViewCell::showRow(int row) {
    balanceLabel_->setHidden(row != 0);
    for (int i = 0; i < 6; ++i) buttons_[static_cast<std::size_t>(i)]->setHidden(row == 0 || i / 3 != row - 1);
    if (row != 0) setBackgroundColor({0.4, 0.4, 0.4, 0.4});
}

std::string NewWalletTableViewCell::titleOf(int tag) {
    return tag >= 1 && tag <= 6 ? kButtons[tag - 1].title : "";
}
