/*
 * Lays out and paints one table row: a content view holding the built-in image view and labels, an
 * optional accessory on the right and an optional delete button at the far right. The setters
 * record state and ask for layout or display. layoutSubviews first reserves room for the delete
 * button and the accessory, then places the built-in views in the space left, according to the
 * style. draw paints the selection fill, the built-in accessory marks and the separator.
 */
#include "kit/ui/TableViewCell.h"

#include "kit/ui/GraphicsContext.h"

namespace kit {

namespace {
// The gap kept at the left and right edges and between the image and the text, and the accessory's
// distance from the right edge.
constexpr double kMargin = 15;
}

// Only the non-Default styles get a detail label, so every use of it below tests it for null
// first.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    contentView_ = std::make_shared<View>(Rect{0, 0, 320, 44});
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 17 : 17));
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        bool small = style == TableViewCellStyle::Subtitle;
        detailTextLabel_->setFont(Font::systemFont(small ? 12 : 17));
        detailTextLabel_->setTextColor(small ? Color::black() : Color::rgb(142, 142, 147));
    }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    accessoryType_ = t;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    // The old accessory view leaves the cell here; the new one is added at the next layout.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool s, bool) {
    selected_ = s;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool h, bool) {
    highlighted_ = h;
    setNeedsDisplay();
}

// Only selection, highlight and the delete button are reset; the labels, image and accessory keep
// what the previous row left.
void TableViewCell::prepareForReuse() {
    selected_ = highlighted_ = false;
    setDeleteConfirmation(nullptr);
}

void TableViewCell::setDeleteConfirmation(std::shared_ptr<View> button) {
    if (deleteButton_) deleteButton_->removeFromSuperview();
    deleteButton_ = std::move(button);
    if (deleteButton_) addSubview(deleteButton_);
    setNeedsLayout();
}

// The room kept on the right for the accessory: a custom view's width plus the margin, else a
// fixed width per type. DisclosureIndicator gives 8 + 15 + 10 = 33; the 8 and the 14 match the
// widths of the marks that draw paints.
double TableViewCell::accessoryWidth() const {
    if (accessoryView_) return accessoryView_->frame().width() + kMargin;
    switch (accessoryType_) {
        case TableViewCellAccessoryType::None:
            return 0;
        case TableViewCellAccessoryType::DisclosureIndicator:
            return 8 + kMargin + 10;
        case TableViewCellAccessoryType::Checkmark:
            return 14 + kMargin + 10;
        case TableViewCellAccessoryType::DetailDisclosureButton:
            return 22 + 8 + kMargin + 20;
    }
    return 0;
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    // The content view goes first among the cell's subviews, ahead of the accessory and delete
    // button that are added after it.
    if (contentView_->superview() != this) insertSubview(contentView_, 0);
    double deleteWidth = deleteButton_ ? deleteButton_->frame().width() : 0;
    double contentWidth = b.width() - accessoryWidth() - deleteWidth;
    // The content view keeps its width but shifts left by the delete button's width, so a swiped
    // row's content slides aside while the button takes the space on the right. The accessory view
    // moves left by the same amount.
    contentView_->setFrame({-deleteWidth, 0, b.width() - accessoryWidth(), b.height()});
    if (deleteButton_) deleteButton_->setFrame({b.width() - deleteWidth, 0, deleteWidth, b.height()});
    if (accessoryView_) {
        if (accessoryView_->superview() != this) addSubview(accessoryView_);
        Size s = accessoryView_->frame().size;
        accessoryView_->setFrame(
            {b.width() - kMargin - s.width - deleteWidth, (b.height() - s.height) / 2, s.width, s.height});
    }

    // The built-in views join the content view the first time they have something to show.
    auto attach = [&](const std::shared_ptr<View>& v, bool used) {
        // Views with nothing to show stay out of the content view; index 0 puts them ahead of any
        // views the app added.
        if (v && used && v->superview() != contentView_.get()) contentView_->insertSubview(v, 0);
    };
    bool hasImage = imageView_->image() != nullptr;
    bool hasText = !textLabel_->text().empty();
    bool hasDetail = detailTextLabel_ && !detailTextLabel_->text().empty();
    attach(imageView_, hasImage);
    attach(textLabel_, hasText);
    attach(detailTextLabel_, hasDetail);

    double x = kMargin;
    if (hasImage) {
        Size s = imageView_->image()->size();
        imageView_->setFrame({kMargin, (b.height() - s.height) / 2, s.width, s.height});
        x = kMargin + s.width + kMargin;
    }
    // Labels end one margin before contentWidth, which leaves out the accessory and the delete
    // button. Value1 example: a 320-wide cell with no accessory, delete button or image gives x =
    // 15 and right = 305, so a 60-wide detail label sits at 245.
    double right = contentWidth - kMargin;
    Size ts = textLabel_->sizeThatFits({0, 0});
    Size ds = hasDetail ? detailTextLabel_->sizeThatFits({0, 0}) : Size{};
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame({x, 0, std::max(0.0, right - x), b.height()});
            break;
        case TableViewCellStyle::Value1:
        case TableViewCellStyle::Value2:
            textLabel_->setFrame(
                {x, (b.height() - ts.height) / 2, std::min(ts.width, std::max(0.0, right - x)), ts.height});
            if (hasDetail) {
                double w = std::min(ds.width, std::max(0.0, right - x));
                detailTextLabel_->setFrame({right - w, (b.height() - ds.height) / 2, w, ds.height});
            }
            break;
        case TableViewCellStyle::Subtitle: {
            // Subtitle stacks the two labels and centres the pair: a 44-high cell with 20-high
            // text and 15-high detail gives y = (44 - 35) / 2 = 4.5.
            double total = ts.height + ds.height;
            double y = (b.height() - total) / 2;
            textLabel_->setFrame({x, y, std::max(0.0, right - x), ts.height});
            if (hasDetail)
                detailTextLabel_->setFrame({x, y + ts.height, std::max(0.0, right - x), ds.height});
            break;
        }
    }
}

void TableViewCell::draw(GraphicsContext& c, const Rect&) {
    Rect b = bounds();
    // The grey fill marks both a selected and a highlighted row, unless the selection style is
    // None.
    if ((selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None) {
        c.setFillColor(Color::white(0.85));
        c.fillRect(b);
    }
    // The built-in marks are drawn only when no accessory view takes their place.
    if (!accessoryView_ && accessoryType_ == TableViewCellAccessoryType::DisclosureIndicator) {
        double x = b.width() - kMargin - 8, y = (b.height() - 13) / 2;
        c.setStrokeColor(Color::rgb(199, 199, 204));
        c.setLineWidth(2);
        c.beginPath();
        c.moveTo({x + 1, y + 1});
        c.lineTo({x + 7, y + 6.5});
        c.lineTo({x + 1, y + 12});
        c.strokePath();
    } else if (!accessoryView_ && accessoryType_ == TableViewCellAccessoryType::Checkmark) {
        double x = b.width() - kMargin - 14, y = (b.height() - 11) / 2;
        c.setStrokeColor(Color::rgb(0, 122, 255));
        c.setLineWidth(2);
        c.beginPath();
        c.moveTo({x, y + 6});
        c.lineTo({x + 5, y + 11});
        c.lineTo({x + 14, y});
        c.strokePath();
    }
    // A 0.5-wide line centred 0.25 above the bottom lies wholly inside the bounds; it starts at
    // the separator inset.
    if (separator_) {
        c.setStrokeColor(separatorColor_);
        c.setLineWidth(0.5);
        c.strokeLine({separatorInset_, b.height() - 0.25}, {b.width(), b.height() - 0.25});
    }
}

void TableViewCell::setSeparatorColor(const Color& color) {
    if (separatorColor_ == color) return;
    separatorColor_ = color;
    setNeedsDisplay();
}

}  // namespace kit
