/*
 * Builds a search bar from a TextField and a hidden cancel Button. Both are created in the
 * constructor but only added as subviews by adoptSubviews, which didMoveToSuperview,
 * layoutSubviews and becomeFirstResponder each call. A private FieldWatcher is the field's
 * delegate and, with actions on the field and the button, passes editing, return-key, text-change
 * and cancel events to the bar's weakly held delegate. The text and placeholder live only in the
 * field.
 */
#include "kit/ui/SearchBar.h"

#include "kit/ui/Button.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextField.h"

namespace kit {

namespace {
constexpr double kFieldHeight = 28;
constexpr double kMargin = 8;
constexpr double kCancelWidth = 48;

// The magnifier at the start of the field.
class Magnifier : public View {
public:
    // The fixed 22x20 frame sits as the field's left view and takes no touches, so taps reach the
    // field.
    Magnifier() : View({0, 0, 22, 20}) { setUserInteractionEnabled(false); }
    void draw(GraphicsContext& c, const Rect&) override {
        c.setStrokeColor(Color::rgb(142, 142, 147));
        c.setLineWidth(1.5);
        c.strokeEllipse({7, 4, 9, 9});
        c.strokeLine({14.5, 11.5}, {18, 15});
    }
};
}  // namespace

// The field's questions and actions, answered for the bar that owns both (so never outlives it).
struct SearchBar::FieldWatcher : TextFieldDelegate {
    explicit FieldWatcher(SearchBar& bar) : bar(bar) {}
    void textFieldDidBeginEditing(TextField&) override {
        if (auto d = bar.delegate()) d->searchBarTextDidBeginEditing(bar);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (auto d = bar.delegate()) d->searchBarTextDidEndEditing(bar);
    }
    bool textFieldShouldReturn(TextField&) override {
        if (auto d = bar.delegate()) d->searchBarSearchButtonClicked(bar);
        return true;
    }
    SearchBar& bar;
};

SearchBar::SearchBar(Rect frame) : View(frame) {
    setBackgroundColor(Color::rgb(201, 201, 206));
    watcher_ = std::make_shared<FieldWatcher>(*this);
    field_ = std::make_shared<TextField>();
    field_->setBackgroundColor(Color::whiteColor());
    field_->setCornerRadius(5);
    field_->setFont(Font::systemFont(14));
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field_->setLeftView(std::make_shared<Magnifier>());
    field_->setLeftViewMode(TextFieldViewMode::Always);
    field_->setDelegate(watcher_);
    field_->addAction(ControlEvent::EditingChanged, [this] {
        if (auto d = delegate()) d->textDidChange(*this, field_->text());
    });
    cancel_ = std::make_shared<Button>();
    cancel_->setTitle("取消");
    cancel_->setTitleColor(Color::rgb(0, 122, 255));
    cancel_->titleLabel()->setFont(Font::systemFont(16));
    cancel_->setHidden(true);
    cancel_->addAction(ControlEvent::TouchUpInside, [this] {
        if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
    });
}

void SearchBar::adoptSubviews() {
    // A view only becomes a superview once something owns it, so not in its constructor.
    if (field_->superview() != this) addSubview(field_);
    if (cancel_->superview() != this) addSubview(cancel_);
}

void SearchBar::didMoveToSuperview() {
    adoptSubviews();
}

// The delegate is cleared because others may still hold the field through textField() after the
// bar is gone, and the watcher refers to the bar.
SearchBar::~SearchBar() {
    field_->setDelegate({});
}

std::string SearchBar::text() const {
    return field_->text();
}

void SearchBar::setText(const std::string& text) {
    field_->setText(text);
}

std::string SearchBar::placeholder() const {
    return field_->placeholder();
}

void SearchBar::setPlaceholder(const std::string& placeholder) {
    field_->setPlaceholder(placeholder);
    field_->setNeedsDisplay();
}

void SearchBar::setTintColor(Color c) {
    cancel_->setTitleColor(c);
}

// Shows or hides the button at once and asks for layout, since the field's width depends on
// showsCancel_.
void SearchBar::setShowsCancelButton(bool shows, bool) {
    showsCancel_ = shows;
    cancel_->setHidden(!shows);
    setNeedsLayout();
}

// A width of zero or less keeps the current bounds width; the height is always kHeight.
Size SearchBar::sizeThatFits(Size size) const {
    return {size.width > 0 ? size.width : bounds().width(), kHeight};
}

void SearchBar::layoutSubviews() {
    adoptSubviews();
    Rect b = bounds();
    // With a 320x44 bar and the button shown, the field spans 8 to 264 (width 256) and the button
    // 268 to 316, both 28 high at y 8.
    double right = showsCancel_ ? kCancelWidth + kMargin : kMargin;
    field_->setFrame({kMargin, (b.height() - kFieldHeight) / 2, std::max(0.0, b.width() - kMargin - right),
                      kFieldHeight});
    cancel_->setFrame({b.width() - kCancelWidth - kMargin / 2, (b.height() - kFieldHeight) / 2, kCancelWidth,
                       kFieldHeight});
}

bool SearchBar::becomeFirstResponder() {
    // Adopting first puts the field in the hierarchy before it is asked to become first responder,
    // even before the bar is laid out or moved.
    adoptSubviews();
    return field_->becomeFirstResponder();
}

bool SearchBar::resignFirstResponder() {
    return field_->resignFirstResponder();
}

}  // namespace kit
