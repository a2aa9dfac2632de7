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
// is a new line here).
class TextView : public ScrollView, public TextInput {
public:
    explicit TextView(Rect frame = {});
    std::string className() const override { return "TextView"; }
    std::string visibleText() const override { return text_; }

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
    std::string text_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true, editing_ = false;
    std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace kit
