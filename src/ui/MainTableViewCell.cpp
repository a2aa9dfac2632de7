/*
 * Builds a venue row. Its subviews are made once in the constructor and placed in layoutSubviews
 * from the content view's width. The top 88 points hold the picture, four stacked labels and the
 * location button. The three buttons sit below at y = kRowHeight, each a third of the width, and
 * start hidden. button() maps tags 1 to 3 onto the array, so each tag stays one more than its
 * index.
 */
#include "ui/MainTableViewCell.h"

#include "kit/ui/Font.h"
#include "kit/ui/Image.h"

namespace {

struct ButtonSpec {
    const char* title;
    const char* image;
};
// Title and image name for each button, in tag order; the constructor reads indexes 0 to 2.
constexpr ButtonSpec kButtons[] = {{"应用", "ic_jingpinshouyou_nor"},
                                   {"网吧快递", "ic_wangbakuaidi_nor"},
                                   {"游戏资讯", "ic_youxizixun_nor"}};

std::shared_ptr<kit::Label> makeLabel(const char* font, double size, kit::Color color) {
    auto label = std::make_shared<kit::Label>();
    label->setFont(kit::Font::named(font, size));
    label->setTextColor(color);
    return label;
}

}  // namespace

MainTableViewCell::MainTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
    for (int t = 0; t < 3; ++t) {
        auto button = std::make_shared<MyMainButton>();
        // Tag t + 1 matches the tag - 1 index that button() uses.
        button->setTag(t + 1);
        button->setTitle(kButtons[t].title);
        button->setTitleColor(kit::Color::darkGray());
        button->titleLabel()->setFont(kit::Font::systemFont(13));
        button->titleLabel()->setTextAlignment(kit::TextAlignment::Center);
        button->setImage(kit::Image::named(kButtons[t].image));
        button->setHidden(true);
        contentView()->addSubview(button);
        buttons_[t] = button;
    }
    cellImage_ = std::make_shared<kit::ImageView>();
    cellImage_->setCornerRadius(5);
    cellImage_->setClipsToBounds(true);
    contentView()->addSubview(cellImage_);
    nameLabel_ = makeLabel("Helvetica-Bold", 16, kit::Color::black());
    recommendLabel_ = makeLabel("Helvetica", 12, kit::Color::gray());
    placeLabel_ = makeLabel("Helvetica", 12, kit::Color::gray());
    priceLabel_ = makeLabel("Helvetica", 14, kit::Color::rgb(255, 102, 0));
    for (const auto& label : {nameLabel_, recommendLabel_, placeLabel_, priceLabel_})
        contentView()->addSubview(label);
    NetBarButton_ = std::make_shared<kit::Button>();
    NetBarButton_->setImage(kit::Image::named("ic_weizhi_nor"));
    contentView()->addSubview(NetBarButton_);
}

std::shared_ptr<MyMainButton> MainTableViewCell::button(int tag) const {
    // Any other tag, 0 included, gives null rather than reading outside the array.
    return tag >= 1 && tag <= 3 ? buttons_[tag - 1] : nullptr;
}

void MainTableViewCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    const double W = contentView()->bounds().width();
    cellImage_->setFrame({10, 10, 90, 68});
    // The labels run from x = 110 to 44 points short of the right edge, where the location button
    // sits; on a 320-wide row they are 166 wide.
    const double x = 110, right = W - 44;
    nameLabel_->setFrame({x, 10, right - x, 20});
    recommendLabel_->setFrame({x, 32, right - x, 16});
    placeLabel_->setFrame({x, 48, right - x, 16});
    priceLabel_->setFrame({x, 64, right - x, 16});
    NetBarButton_->setFrame({W - 44, 24, 44, 40});
    const double third = W / 3;
    // Each button is a third wide: on a 320-wide row, 106.67 each at x = 0, 106.67 and 213.33,
    // below the 88-point row.
    for (int t = 0; t < 3; ++t) buttons_[t]->setFrame({third * t, kRowHeight, third, kButtonsHeight});
}
