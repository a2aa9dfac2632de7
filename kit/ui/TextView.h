#pragma once

#include <memory>
#include <string>

#include "kit/ui/Font.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextInput.h"

namespace kit {

class TextView;

// Asked before every change (UTF-16 ranges, as for text fields); held weakly.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeTextInRange(TextView&, std::size_t, std::size_t, const std::string&) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
};

// Multi-line text, word-wrapped within the view's width less 5 points each side and 8 above and
// below. When editable, a tap makes it first responder and typing goes through TextInput ("\n"
// is a new line here, or the return key the delegate may refuse). While empty it draws its
// placeholder in grey; sizeThatFits gives the height its text asks for at a width (one line when
// empty), so an owner can grow the view with its text. Typing keeps the end of the text in sight.
class TextView : public ScrollView, public TextInput {
public:
    explicit TextView(Rect frame = {});
    std::string className() const override { return "TextView"; }
    // The text, or the placeholder while there is none (what a person reads on it).
    std::string visibleText() const override { return text_.empty() ? placeholder_ : text_; }

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    void setDelegate(std::weak_ptr<TextViewDelegate> d);
    bool isEditing() const { return editing_; }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p);
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(Color c) { placeholderColor_ = c; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    // The return key does nothing while the text is empty.
    bool enablesReturnKeyAutomatically() const { return autoReturn_; }
    void setEnablesReturnKeyAutomatically(bool e) { autoReturn_ = e; }

    // Width: size.width (the view's own when 0); height: the wrapped text's (at least one line)
    // plus the insets above and below.
    Size sizeThatFits(Size size) const override;

    void insertText(const std::string& text) override;
    void deleteBackward() override;

    bool canBecomeFirstResponder() const override { return editable_; }
    bool isTextInput() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void touchesEnded(const Touches& touches) override;
    void layoutSubviews() override;
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    void change(std::size_t location, std::size_t length, std::size_t bytesRemoved,
                const std::string& replacement);
    void updateContentSize();
    // Scrolls so the last line is in sight when the text is taller than the view.
    void scrollToEnd();
    std::string text_, placeholder_;
    Color placeholderColor_ = Color::rgb(199, 199, 205);
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    bool autoReturn_ = false;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true, editing_ = false;
    std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace kit
