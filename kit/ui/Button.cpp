/*
 * Implements Button's per-state look and layout. Setters store a value in one of four maps keyed
 * by control-state bits, and lookup turns a state into a value: the exact entry first, then the
 * normal entry, then a fixed fallback. applyState pushes the resolved title, colour and image onto
 * the label and image view and marks layout and display dirty. layoutSubviews resolves them again,
 * adds the subviews on first layout and frames them through place and then shift. Drawing paints
 * only the background image.
 */
#include "kit/ui/Button.h"

#include <cmath>

#include "kit/ui/GraphicsContext.h"

namespace kit {

namespace {
// The default normal title colour of System buttons.
const Color kSystemTint = Color::rgb(0, 122, 255);
}

Button::Button(ButtonType type) : Button(Rect{}, type) {}

Button::Button(Rect frame, ButtonType type) : Control(frame), type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setLineBreakMode(LineBreakMode::TruncatingMiddle);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    // Only the normal colour (and, for System, the disabled one) is seeded; other states fall back
    // through lookup, so a Custom button's disabled title is white too.
    titleColors_[kControlStateNormal] = type == ButtonType::System ? kSystemTint : Color::whiteColor();
    if (type == ButtonType::System) titleColors_[kControlStateDisabled] = Color::white(0.5, 0.5);
}

template <class T>
T Button::lookup(const std::map<unsigned, T>& values, unsigned state, T fallback) {
    // An exact match for the combined state bits wins first. Take Disabled|Selected with only
    // Selected and Normal set: Selected is skipped and Normal is used, because only the
    // Highlighted|Selected combination consults Selected.
    if (auto it = values.find(state); it != values.end()) return it->second;
    // Highlighted while selected falls back to selected before normal.
    if (state == (kControlStateHighlighted | kControlStateSelected))
        if (auto it = values.find(kControlStateSelected); it != values.end()) return it->second;
    if (auto it = values.find(kControlStateNormal); it != values.end()) return it->second;
    return fallback;
}

void Button::setTitle(const std::string& title, unsigned state) {
    // The subviews are refreshed at once, so a change to the state currently shown appears without
    // waiting for a state change.
    titles_[state] = title;
    applyState();
}

std::string Button::title(unsigned state) const {
    return lookup(titles_, state, std::string());
}

void Button::setTitleColor(Color color, unsigned state) {
    titleColors_[state] = color;
    applyState();
}

Color Button::titleColor(unsigned state) const {
    return lookup(titleColors_, state, Color::whiteColor());
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    images_[state] = std::move(image);
    applyState();
}

std::shared_ptr<Image> Button::image(unsigned state) const {
    return lookup(images_, state, std::shared_ptr<Image>());
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    backgrounds_[state] = std::move(image);
    // The background is drawn rather than held by a subview, so only a redisplay is requested and
    // no relayout.
    setNeedsDisplay();
}

std::shared_ptr<Image> Button::backgroundImage(unsigned state) const {
    return lookup(backgrounds_, state, std::shared_ptr<Image>());
}

void Button::setContentEdgeInsets(EdgeInsets e) {
    contentInsets_ = e;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets e) {
    titleInsets_ = e;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets e) {
    imageInsets_ = e;
    setNeedsLayout();
}

void Button::setEnabled(bool e) {
    // The base class updates the state bits first, so applyState resolves against the new state.
    Control::setEnabled(e);
    applyState();
}

void Button::setSelected(bool s) {
    Control::setSelected(s);
    applyState();
}

void Button::setHighlighted(bool h) {
    Control::setHighlighted(h);
    applyState();
}

void Button::applyState() {
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(currentTitleColor());
    imageView_->setImage(currentImage());
    setNeedsLayout();
    setNeedsDisplay();
}

Rect Button::backgroundRectForBounds(const Rect& b) const {
    // The whole bounds; a subclass that returns a larger rectangle makes drawsWithinBounds report
    // false.
    return b;
}

Rect Button::contentRectForBounds(const Rect& b) const {
    return b.inset(contentInsets_);
}

Size Button::titleSize(double width) const {
    // Empty text takes no space, so the image is placed alone.
    if (titleLabel_->text().empty()) return {0, 0};
    // A title of several lines wraps within the width it is given.
    return titleLabel_->sizeThatFits({titleLabel_->numberOfLines() == 1 ? 0 : std::max(0.0, width), 0});
}

// The image's own size, clipped to the content rectangle and never negative: a 40×40 image in
// 30×50 content gives 30×40.
Size Button::imageSize(const Rect& content) const {
    auto image = currentImage();
    if (!image) return {0, 0};
    return {std::min(image->size().width, std::max(0.0, content.width())),
            std::min(image->size().height, std::max(0.0, content.height()))};
}

// Lays the image and title out in one row. Take content 100 wide at x 0, an image 20 wide and a
// title 50 wide, centred: total is 70, x is 15, the image starts at 15 and the title at 35. With
// Fill the title takes 80, so the total is 100 and x stays at the content's left.
std::pair<Rect, Rect> Button::place(const Rect& c) const {
    Size is = imageSize(c);
    // The title is measured in the width left after the image and then clamped to it, so a long
    // single-line title is cut to fit.
    Size ts = titleSize(c.width() - is.width);
    auto h = contentHorizontalAlignment();
    auto v = contentVerticalAlignment();
    ts.width = std::max(0.0, std::min(ts.width, c.width() - is.width));
    if (h == ContentHorizontalAlignment::Fill) ts.width = std::max(0.0, c.width() - is.width);
    ts.height = std::min(ts.height, c.height());
    double total = is.width + ts.width;
    double x = c.x();
    if (h == ContentHorizontalAlignment::Center) x += (c.width() - total) / 2;
    if (h == ContentHorizontalAlignment::Right) x = c.maxX() - total;
    // Top and Fill both align to the top edge; Fill also stretches both heights to the content
    // height just below.
    auto yFor = [&](double height) {
        switch (v) {
            case ContentVerticalAlignment::Top:
            case ContentVerticalAlignment::Fill:
                return c.y();
            case ContentVerticalAlignment::Bottom:
                return c.maxY() - height;
            case ContentVerticalAlignment::Center:
                break;
        }
        return c.y() + (c.height() - height) / 2;
    };
    // This must come before the rectangles are built, since yFor and the rectangles read these
    // heights.
    if (v == ContentVerticalAlignment::Fill) {
        is.height = c.height();
        ts.height = c.height();
    }
    Rect image{x, yFor(is.height), is.width, is.height};
    Rect title{x + is.width, yFor(ts.height), ts.width, ts.height};
    return {image, title};
}

namespace {
// Moves a placed rectangle by its edge insets according to the alignment; Fill shrinks it within
// the insets instead, clamped at zero. Centred with left 10 and right 4, x moves by 3.
Rect shift(Rect r, const EdgeInsets& e, ContentHorizontalAlignment h, ContentVerticalAlignment v) {
    switch (h) {
        case ContentHorizontalAlignment::Center:
            r.origin.x += (e.left - e.right) / 2;
            break;
        case ContentHorizontalAlignment::Left:
            r.origin.x += e.left;
            break;
        case ContentHorizontalAlignment::Right:
            r.origin.x -= e.right;
            break;
        case ContentHorizontalAlignment::Fill:
            r.origin.x += e.left;
            r.size.width = std::max(0.0, r.size.width - e.left - e.right);
            break;
    }
    switch (v) {
        case ContentVerticalAlignment::Center:
            r.origin.y += (e.top - e.bottom) / 2;
            break;
        case ContentVerticalAlignment::Top:
            r.origin.y += e.top;
            break;
        case ContentVerticalAlignment::Bottom:
            r.origin.y -= e.bottom;
            break;
        case ContentVerticalAlignment::Fill:
            r.origin.y += e.top;
            r.size.height = std::max(0.0, r.size.height - e.top - e.bottom);
            break;
    }
    return r;
}
}  // namespace

Rect Button::titleRectForContentRect(const Rect& c) const {
    // Both rectangle methods go through place, so the title's position always accounts for the
    // image and the reverse.
    return shift(place(c).second, titleInsets_, contentHorizontalAlignment(), contentVerticalAlignment());
}

Rect Button::imageRectForContentRect(const Rect& c) const {
    return shift(place(c).first, imageInsets_, contentHorizontalAlignment(), contentVerticalAlignment());
}

void Button::layoutSubviews() {
    // Resolved again here so the frames are always computed for the current state.
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(currentTitleColor());
    imageView_->setImage(currentImage());
    Rect content = contentRectForBounds(bounds());
    // The subviews join the button on first layout, under anything the app added itself.
    if (imageView_->superview() != this) insertSubview(imageView_, 0);
    // The title goes just above the image view, so it draws over the image where they overlap.
    if (titleLabel_->superview() != this) insertSubviewAbove(titleLabel_, imageView_.get());
    imageView_->setFrame(imageRectForContentRect(content));
    // An empty image or title is hidden rather than removed, so the subviews keep their place in
    // the order.
    imageView_->setHidden(!currentImage());
    titleLabel_->setFrame(titleRectForContentRect(content));
    titleLabel_->setHidden(currentTitle().empty());
}

// Ignores the proposed size. The result is the image's natural (unclipped) size plus the title's
// size and the content insets: a 20×20 image, a 60×18 title and insets of 5 all round give 90×30.
Size Button::sizeThatFits(Size) const {
    Size is = currentImage() ? currentImage()->size() : Size{0, 0};
    Size ts = titleSize();
    return {is.width + ts.width + contentInsets_.left + contentInsets_.right,
            std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom};
}

void Button::willDraw(GraphicsContext& context) {
    // Hands the background image to the context ahead of draw, with the same rectangle and the
    // scale-to-fill mode.
    context.prepareImage(currentBackgroundImage(), backgroundRectForBounds(bounds()),
                         ContentMode::ScaleToFill);
}

bool Button::drawsWithinBounds() const {
    // draw() paints the background picture only, filling its rectangle.
    const Rect b = bounds(), r = backgroundRectForBounds(b);
    return r.minX() >= b.minX() && r.minY() >= b.minY() && r.maxX() <= b.maxX() && r.maxY() <= b.maxY();
}

void Button::draw(GraphicsContext& context, const Rect&) {
    // Nothing is drawn without a background image; the title and image are subviews that draw
    // themselves.
    if (auto bg = currentBackgroundImage()) context.drawImage(*bg, backgroundRectForBounds(bounds()));
}

}  // namespace kit
