/*
 * Implements the hand-made tab bar and its items. Each item owns an image view and a title label
 * and redraws them itself when its focus changes. A touch that ends inside an item goes to the bar
 * through the item's weak delegate; the bar then focuses that item and passes the index to its own
 * weak delegate. setTabBarItems tags every item so clearTabBarViews can find it later, and it
 * forgets the active index. Selecting in code only moves the focus.
 */
#include "app/QRTabBar.h"

#include <algorithm>

// --- QRTabBarItem ----------------------------------------------------------------------------------

QRTabBarItem::QRTabBarItem(kit::Rect frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clear());
    setUserInteractionEnabled(true);
    imageView_ = std::make_shared<kit::ImageView>();
    addSubview(imageView_);
    titleLabel_ = std::make_shared<kit::Label>();
    titleLabel_->setLineBreakMode(kit::LineBreakMode::TruncatingTail);
    titleLabel_->setTextAlignment(kit::TextAlignment::Center);
    titleLabel_->setBackgroundColor(kit::Color::clear());
    addSubview(titleLabel_);
}

void QRTabBarItem::setImageBackground(std::shared_ptr<kit::Image> image,
                                      std::shared_ptr<kit::Image> highlightImage, kit::Rect frame) {
    image_ = std::move(image);
    highlightImage_ = std::move(highlightImage);
    imageView_->setFrame(frame);
    // Without a highlight image, the plain image stays visible even while the item is focused.
    imageView_->setImage(isFocus_ && highlightImage_ ? highlightImage_ : image_);
}

void QRTabBarItem::setTitle(const std::string& title, const kit::Font& font, kit::Color titleColor,
                            kit::Color titleHighlightColor, kit::Point centerPoint) {
    titleColor_ = titleColor;
    titleHighlightColor_ = titleHighlightColor;
    const kit::Size size = font.sizeOfText(title);
    // The label is centred on the point: a 40x12 title at (30, 50) gets the frame (10, 44, 40,
    // 12).
    titleLabel_->setFrame(
        {centerPoint.x - size.width / 2, centerPoint.y - size.height / 2, size.width, size.height});
    titleLabel_->setText(title);
    titleLabel_->setFont(font);
    titleLabel_->setTextColor(isFocus_ ? titleHighlightColor_ : titleColor_);
}

void QRTabBarItem::setIsFocus(bool focus) {
    // Setting the same focus again returns here, so it causes no image swap and no redraw.
    if (focus == isFocus_) return;
    isFocus_ = focus;
    // kit's label and image view have no highlighted state of their own: the item swaps what they
    // show instead.
    imageView_->setImage(isFocus_ && highlightImage_ ? highlightImage_ : image_);
    // An item with no title keeps its label colour as it is.
    if (!titleLabel_->text().empty())
        titleLabel_->setTextColor(isFocus_ ? titleHighlightColor_ : titleColor_);
    setNeedsDisplay();
}

void QRTabBarItem::touchesBegan(const kit::Touches&) {
    if (auto delegate = delegate_.lock()) delegate->tabBarItemTouchesBegan(*this);
}

void QRTabBarItem::touchesMoved(const kit::Touches&) {}

void QRTabBarItem::touchesEnded(const kit::Touches& touches) {
    // Only the first touch is checked, and a finger lifted outside the item's bounds reports
    // nothing, so dragging off the item drops the tap.
    if (touches.empty()) return;
    const kit::Point where = touches.front().location(this);
    if (!bounds().contains(where)) return;
    if (auto delegate = delegate_.lock()) delegate->tabBarItemTouchesEnd(*this);
}

void QRTabBarItem::touchesCancelled(const kit::Touches&) {}

// --- QRTabBar --------------------------------------------------------------------------------------

QRTabBar::QRTabBar(kit::Rect frame, int style, std::shared_ptr<kit::Image> backgroundImage)
    : kit::View(frame), style_(style) {
    setClipsToBounds(false);
    backgroundView_ = std::make_shared<kit::ImageView>(kit::Rect(0, 0, frame.width(), frame.height()));
    backgroundView_->setImage(std::move(backgroundImage));
    backgroundView_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleTopMargin);
    addSubview(backgroundView_);
}

void QRTabBar::setTabBarItems(std::vector<std::shared_ptr<QRTabBarItem>> items) {
    // The vectors compare their pointers, so handing over the same items keeps the views and the
    // active index.
    if (items == items_) return;
    items_ = std::move(items);
    clearTabBarViews();
    // The old index pointed into the old items, so the new items start with none focused.
    activeIndex_.reset();
    auto self = std::static_pointer_cast<QRTabBar>(shared_from_this());
    for (const auto& item : items_) {
        item->setTag(QRTabBarItem::kItemTag);
        item->setDelegate(std::weak_ptr<QRTabBarItemDelegate>(self));
        // In array order: where items overlap, a later one lies above an earlier one.
        addSubview(item);
    }
    setNeedsLayout();
}

void QRTabBar::clearTabBarViews() {
    // Copied on purpose: removeFromSuperview changes the live list while this loop walks it.
    const auto subviews = this->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        // Only tagged items go; the background view stays.
        if ((*it)->tag() == QRTabBarItem::kItemTag) (*it)->removeFromSuperview();
    }
}

void QRTabBar::selectItemAtIndex(std::size_t index, bool animated) {
    (void)animated;
    // An out-of-range index or the already active one is ignored.
    if (activeIndex_ == index || index >= items_.size()) return;
    // The previous item loses focus first, so at most one item is focused.
    if (activeIndex_) items_[*activeIndex_]->setIsFocus(false);
    items_[index]->setIsFocus(true);
    activeIndex_ = index;
}

void QRTabBar::tabBarItemTouchesBegan(QRTabBarItem&) {}

void QRTabBar::tabBarItemTouchesEnd(QRTabBarItem& item) {
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const auto& each) { return each.get() == &item; });
    if (found == items_.end()) return;
    const auto index = static_cast<std::size_t>(found - items_.begin());
    // A tap on the active item tells the delegate nothing.
    if (activeIndex_ == index) return;
    selectItemAtIndex(index, animated_);
    if (auto delegate = delegate_.lock()) delegate->tabbar(*this, index);
}
