#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/ui/Control.h"
#include "kit/ui/Font.h"
#include "kit/ui/TextInput.h"
#include "kit/ui/TextLayout.h"

namespace kit {

class Timer;

class TextField;

// Asked by a text field before it changes; held weakly. Ranges count UTF-16 code units, so a
// Chinese character is 1 and an emoji such as U+1F600 is 2.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // Asked before every change by typing, deleting or pasting; false keeps the text as it is.
    virtual bool shouldChangeCharactersInRange(TextField&, std::size_t location, std::size_t length,
                                               const std::string& replacement) {
        (void)location, (void)length, (void)replacement;
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    EmailAddress,
    DecimalPad
};
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

// A one-line text entry. A tap makes it first responder (the window then posts the keyboard
// notification); typing goes through insertText/deleteBackward with the caret at the end.
class TextField : public Control, public TextInput {
public:
    TextField();
    explicit TextField(Rect frame);
    std::string className() const override { return "TextField"; }
    // The text, or the placeholder while there is none (what a person reads on it). Secure
    // entry shows bullets.
    std::string visibleText() const override;

    const std::string& text() const { return text_; }
    // Programmatic: no delegate question, no EditingChanged.
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p) { placeholder_ = p; }
    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; }
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) { secure_ = s; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; }

    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftMode_; }
    void setLeftViewMode(TextFieldViewMode m);
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode() const { return rightMode_; }
    void setRightViewMode(TextFieldViewMode m);
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(TextFieldViewMode m) { clearMode_ = m; }

    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    bool isEditing() const { return editing_; }

    // --- Keyboard --------------------------------------------------------------------------
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // The clear button's work (asks textFieldShouldClear).
    void clear();

    // --- Layout ----------------------------------------------------------------------------
    Rect leftViewRectForBounds(const Rect& bounds) const;
    Rect rightViewRectForBounds(const Rect& bounds) const;
    Rect clearButtonRectForBounds(const Rect& bounds) const;
    Rect textRectForBounds(const Rect& bounds) const;
    bool isClearButtonShown() const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool isTextInput() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void touchesEnded(const Touches& touches) override;
    void layoutSubviews() override;
    void draw(GraphicsContext& context, const Rect& dirty) override;

    // The text cursor: drawn at the end of the text while the field is the first responder,
    // blinking every half second on the loop's clock; typing shows it at once. Its rectangle in
    // the field's coordinates; nothing while it is not drawn.
    static constexpr double kCaretBlinkSeconds = 0.5;
    std::optional<Rect> caretRect() const;

private:
    bool shows(TextFieldViewMode mode) const;
    // Asks the delegate, then replaces the UTF-16 range (always a suffix here) with `replacement`.
    void change(std::size_t location, std::size_t length, std::size_t bytesRemoved,
                const std::string& replacement);

    std::string text_, placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    std::shared_ptr<View> leftView_, rightView_;
    TextFieldViewMode leftMode_ = TextFieldViewMode::Never, rightMode_ = TextFieldViewMode::Never,
                      clearMode_ = TextFieldViewMode::Never;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    std::shared_ptr<Timer> blink_;
    bool caretOn_ = false;
    void startBlinking();
    void blink();

    // The shown text as measured and as laid out for drawing, kept from frame to frame until what
    // they were laid out from changes (a frame that draws the same field again shapes nothing).
    std::string keptText_;
    Font keptFont_;
    TextAlignment keptAlignment_ = TextAlignment::Left;
    KeptTextLayout measured_, drawn_;
};

}  // namespace kit
