/*
 * Shows a card built from a message's extension data. The labels and picture view are made in
 * `initWithFrame`, and `setModel` fills them from the card: the "order" entry under "msgtype" when
 * present, else the "track" entry. Text fields read as empty when missing or not text. Whether an
 * order exists decides both the height (126 or 106 points) and the height of the order-title row
 * in `layoutSubviews`, so `setModel` requests a layout after each change.
 */
#include "support/chat/EMChatCustomBubbleView.h"

namespace {

// The fixed width that `sizeThatFits` reports for every card.
constexpr double kWidth = 214;

std::shared_ptr<kit::Label> makeLabel(kit::Rect frame, double fontSize) {
    auto label = std::make_shared<kit::Label>(frame);
    label->setFont(kit::Font::systemFont(fontSize));
    label->setBackgroundColor(kit::Color::clear());
    return label;
}

// A null model or message yields a shared empty value, so the lookups below chain without null
// checks.
const kit::Value& extOf(const MessageModel* model) {
    static const kit::Value none;
    return model && model->message ? model->message->ext : none;
}

// The card: the order when there is one, else the tracked product. Anything but a dictionary
// shows as an empty card.
const kit::Value& cardOf(const MessageModel* model) {
    const kit::Value& msgtype = extOf(model)["msgtype"];
    const kit::Value& order = msgtype["order"];
    // An "order" key that is present at all wins, whatever its value holds.
    return order.isPresent() ? order : msgtype["track"];
}

std::string field(const kit::Value& card, const char* key) {
    const kit::Value& value = card[key];
    // Any value that is not text, such as a numeric price, shows as an empty string.
    return value.isText() ? *value.text() : std::string();
}

}  // namespace

void EMChatCustomBubbleView::initWithFrame(kit::Rect frame) {
    EMChatBaseBubbleView::initWithFrame(frame);
    // This placeholder text is replaced in `setModel` by the card's "title", which may be empty.
    topLabel_ = makeLabel({10, 5, 100, 20}, 14);
    topLabel_->setText("我正在看");
    // Starts with zero height; `layoutSubviews` gives it 20 points only for an order.
    titleLabel_ = makeLabel({10, 25, 100, 0}, 12);
    // The frames are chained off the title row: the picture at y = 25 + 0 + 5 = 30, and the name
    // starting at x = 10 + 40 + 5 = 55.
    cimageView_ = std::make_shared<kit::ImageView>(kit::Rect(10, titleLabel_->frame().maxY() + 5, 40, 70));
    nameLabel_ = makeLabel({cimageView_->frame().maxX() + 5, titleLabel_->frame().maxY() + 5, 120, 35}, 13);
    nameLabel_->setNumberOfLines(2);
    priceLabel_ = makeLabel({cimageView_->frame().maxX() + 5, nameLabel_->frame().maxY(), 120, 15}, 13);
    priceLabel_->setTextColor(kit::Color::red());
    // Each pointer is converted to the base view type so one loop can add all five subviews.
    for (const std::shared_ptr<kit::View>& view :
         {std::shared_ptr<kit::View>(topLabel_), std::shared_ptr<kit::View>(titleLabel_),
          std::shared_ptr<kit::View>(cimageView_), std::shared_ptr<kit::View>(nameLabel_),
          std::shared_ptr<kit::View>(priceLabel_)})
        addSubview(view);
}

bool EMChatCustomBubbleView::isOrder(const MessageModel* model) {
    return extOf(model)["msgtype"]["order"].isPresent();
}

void EMChatCustomBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    // The argument has been moved into `model_`, so everything after this line reads `model_`.
    EMChatBaseBubbleView::setModel(std::move(model));
    const kit::Value& card = cardOf(model_.get());
    topLabel_->setText(field(card, "title"));
    titleLabel_->setText(field(card, "order_title"));
    nameLabel_->setText(field(card, "desc"));
    priceLabel_->setText(field(card, "price"));
    // The picture is one of the app's own, by name; without a name the failure picture shows, and a
    // name the app lacks shows none.
    const kit::Value& imageName = extOf(model_.get())["imageName"];
    // The failure picture also goes through the placeholder check below, so it is dropped if the
    // app lacks it.
    std::shared_ptr<kit::Image> picture = kit::Image::named(kImageDownloadFail);
    if (imageName.isText() && !imageName.text()->empty()) picture = kit::Image::named(*imageName.text());
    if (picture->isPlaceholder()) picture = nullptr;
    cimageView_->setImage(picture);
    setNeedsLayout();
}

kit::Size EMChatCustomBubbleView::sizeThatFits(kit::Size) const {
    // Without a model, a default `MessageModel` is measured; it has no order, so the card is 106
    // points high.
    return {kWidth, heightForBubbleWithObject(model_ ? *model_ : MessageModel())};
}

double EMChatCustomBubbleView::heightForBubbleWithObject(const MessageModel& model) {
    // The 20-point difference is the order-title row that `layoutSubviews` adds for orders.
    return isOrder(&model) ? 126 : 106;
}

void EMChatCustomBubbleView::layoutSubviews() {
    kit::Rect b = bounds();
    // On a 214-point-wide order card, the title spans 25 to 45, the picture 50 to 120, the name
    // sits at (55, 50) to y 85, and the price runs 90 to 105, all within 126. Without an order,
    // the picture spans 30 to 100 and the price 70 to 85, within 106.
    titleLabel_->setFrame({10, 25, b.width() - 20, isOrder(model_.get()) ? 20.0 : 0.0});
    cimageView_->setFrame({10, titleLabel_->frame().maxY() + 5, 40, 70});
    nameLabel_->setFrame({cimageView_->frame().maxX() + 5, titleLabel_->frame().maxY() + 5, 150, 35});
    priceLabel_->setFrame({cimageView_->frame().maxX() + 5, nameLabel_->frame().maxY() + 5, 150, 15});
}

// Overrides the base, so tapping a card sends no router event.
void EMChatCustomBubbleView::bubbleViewPressed(kit::TapGestureRecognizer&) {}
