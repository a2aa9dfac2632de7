#include "wallet/ChargeTableViewCell.h"

#include <cmath>

#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"

namespace {

constexpr double kButtonWidth = 98;
constexpr double kButtonHeight = 36;
constexpr double kRowStep = 48;
const kit::Color kChosenBlue = kit::Color::rgb(72, 139, 251);

int columnsFor(double width) {
    return static_cast<int>(std::floor((width - 18) / 100));
}

}  // namespace

ChargeTableViewCell::ChargeTableViewCell()
    : kit::TableViewCell(kit::TableViewCellStyle::Default, "ChargeTableViewCell") {
    setBackgroundColor(kit::Color::whiteColor());
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    titleLabel_ = std::make_shared<kit::Label>();
    titleLabel_->setText("※此价格列表不适用于浙江地区，请谨慎购买。");
    titleLabel_->setTextColor(kit::Color::red());
    titleLabel_->setFont(kit::Font::systemFont(13));
    contentView()->addSubview(titleLabel_);
    noDataLabel_ = std::make_shared<kit::Label>();
    noDataLabel_->setText("正在获取价格列表");
    noDataLabel_->setTextColor(kit::Color::gray());
    noDataLabel_->setFont(kit::Font::systemFont(14));
    noDataLabel_->sizeToFit();
    contentView()->addSubview(noDataLabel_);
}

void ChargeTableViewCell::setPriceArray(const std::vector<std::string>& prices) {
    PriceArray_ = prices;
    noDataLabel_->setHidden(!prices.empty());
    for (std::size_t i = 0; i < prices.size(); ++i) {
        std::shared_ptr<kit::Button> button;
        if (i < arrayPriceButtons_.size()) {
            button = arrayPriceButtons_[i];
        } else {
            button = std::make_shared<kit::Button>();
            button->setBackgroundColor(kit::Color::whiteColor());
            button->setTitleColor(kit::Color::black());
            button->titleLabel()->setFont(kit::Font::systemFont(13));
            button->setCornerRadius(18);
            button->setClipsToBounds(true);
            button->setBorderWidth(1);
            button->setBorderColor(kit::Color::white(0.8));
            button->addAction(kit::ControlEvent::TouchUpInside,
                              [weak = kit::weakOf(this), b = std::weak_ptr<kit::Button>(button)] {
                                  auto self = weak.lock();
                                  auto tapped = b.lock();
                                  if (self && tapped) self->cityButtonDown(tapped);
                              });
            arrayPriceButtons_.push_back(button);
            contentView()->addSubview(button);
        }
        button->setTitle(prices[i]);
        button->setTag(static_cast<int>(i));
    }
    while (arrayPriceButtons_.size() > prices.size()) {
        arrayPriceButtons_.back()->removeFromSuperview();
        arrayPriceButtons_.pop_back();
    }
    setNeedsLayout();
}

void ChargeTableViewCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    const double w = bounds().width();
    const double h = titleLabel_->sizeThatFits({w - 10, 0}).height;
    titleLabel_->setFrame({10, 5, w - 10, h});
    noDataLabel_->setFrame({15, h + 8, w - 15, h + 20});
    const int n = std::max(1, columnsFor(w));
    double gap = n > 1 ? (w - 20 - kButtonWidth * n) / (n - 1) : 0;
    double buttonWidth = kButtonWidth;
    if (gap > 10) {
        buttonWidth = kButtonWidth + (n - 1) * (gap - 10) / n;
        gap = 10;
    }
    double x = 10, y = h + 15;
    for (std::size_t i = 0; i < arrayPriceButtons_.size(); ++i) {
        arrayPriceButtons_[i]->setFrame({x, y, buttonWidth, kButtonHeight});
        if ((i + 1) % n == 0) {
            x = 10;
            y += kRowStep;
        } else {
            x += buttonWidth + gap;
        }
    }
}

double ChargeTableViewCell::getCellHeightOfCityArray(const std::vector<std::string>* prices) {
    if (!prices || prices->empty()) return 62;
    const int n = std::max(1, columnsFor(kit::Device::current().width));
    const auto rows = (static_cast<int>(prices->size()) + n - 1) / n;
    return rows * 41 + 10 + 45;
}

void ChargeTableViewCell::cityButtonDown(const std::shared_ptr<kit::Button>& button) {
    tagButton = button;
    auto old = OldButton.lock();
    if (old == button) return;
    if (old) {
        old->setBackgroundColor(kit::Color::whiteColor());
        old->setTitleColor(kit::Color::black());
    }
    button->setBackgroundColor(kChosenBlue);
    button->setTitleColor(kit::Color::whiteColor());
    OldButton = button;
    if (auto d = delegate.lock()) d->PriceDidSelectCity(button->tag());
}
