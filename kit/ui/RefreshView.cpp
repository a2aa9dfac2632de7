/*
 * Draws a pull-to-refresh header or footer: a centred status label, and to its left either a
 * hand-drawn arrow or, while refreshing, a spinner in the same spot. setState swaps the text and
 * the spinner, then asks for layout and redraw so the arrow follows the state.
 */
#include "kit/ui/RefreshView.h"

#include "kit/ui/ActivityIndicator.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Label.h"

namespace kit {

namespace {
constexpr double kArrowHeight = 24;
const Color kTextColor = Color::rgb(90, 90, 90);
}  // namespace

RefreshView::RefreshView(RefreshKind kind) : kind_(kind) {
    // The texts are indexed in RefreshState's order: Normal, Pulling, Refreshing.
    if (kind == RefreshKind::Header)
        texts_ = {"下拉可以刷新了", "松开马上刷新了", "正在努力刷新中"};
    else
        texts_ = {"上拉可以加载更多数据了", "松开马上加载更多数据了", "正在努力加载中"};
    // 320 is only a starting width; the flexible-width mask makes the view follow its superview.
    setFrame({0, 0, 320, kHeight});
    setAutoresizingMask(kFlexibleWidth);
    label_ = std::make_shared<Label>();
    label_->setFont(Font::boldSystemFont(13));
    label_->setTextColor(kTextColor);
    label_->setTextAlignment(TextAlignment::Center);
    spinner_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    setState(RefreshState::Normal);
}

void RefreshView::setState(RefreshState state) {
    state_ = state;
    label_->setText(text(state));
    if (state == RefreshState::Refreshing)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    setNeedsLayout();
    setNeedsDisplay();
}

void RefreshView::setText(RefreshState state, std::string text) {
    texts_[static_cast<int>(state)] = std::move(text);
    // Only the text of the current state goes to the label at once; other texts appear when their
    // state comes.
    if (state == state_) label_->setText(texts_[static_cast<int>(state)]);
}

bool RefreshView::arrowPointsUp() const {
    // The header's arrow points the way the content goes while pulling, then turns over once
    // letting go would refresh; the footer's the other way round.
    bool pulling = state_ == RefreshState::Pulling;
    // The header's arrow points down while Normal and up while Pulling; the footer's points up,
    // then down. Refreshing draws no arrow.
    return kind_ == RefreshKind::Header ? pulling : !pulling;
}

void RefreshView::adoptSubviews() {
    // A view only becomes a superview once something owns it, so not in its constructor.
    if (label_->superview() != this) addSubview(label_);
    if (spinner_->superview() != this) addSubview(spinner_);
}

void RefreshView::didMoveToSuperview() {
    adoptSubviews();
}

void RefreshView::layoutSubviews() {
    adoptSubviews();
    Rect b = bounds();
    label_->setFrame({0, 0, b.width(), b.height()});
    double textWidth = label_->sizeThatFits({b.width(), b.height()}).width;
    // 30 points left of where the centred text begins: width 320 and text 100 wide put the
    // spinner's centre at 160 - 50 - 30 = 80.
    double left = b.midX() - textWidth / 2 - 30;
    Rect s = spinner_->frame();
    spinner_->setFrame({left - s.width() / 2, b.midY() - s.height() / 2, s.width(), s.height()});
}

void RefreshView::draw(GraphicsContext& c, const Rect&) {
    if (state_ == RefreshState::Refreshing) return;
    Rect b = bounds();
    double textWidth = label_->sizeThatFits({b.width(), b.height()}).width;
    double x = b.midX() - textWidth / 2 - 30;
    double top = b.midY() - kArrowHeight / 2, bottom = b.midY() + kArrowHeight / 2;
    double tip = arrowPointsUp() ? top : bottom, tail = arrowPointsUp() ? bottom : top;
    // Each stroke of the head runs from the tip 7 points back toward the tail and 6 points to one
    // side.
    double head = arrowPointsUp() ? 7 : -7;
    c.setStrokeColor(kTextColor);
    c.setLineWidth(2);
    c.setLineCap(LineCap::Round);
    c.strokeLine({x, tail}, {x, tip});
    c.strokeLine({x - 6, tip + head}, {x, tip});
    c.strokeLine({x + 6, tip + head}, {x, tip});
}

}  // namespace kit
