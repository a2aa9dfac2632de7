#pragma once

#include <memory>
#include <string>

#include "kit/ui/View.h"

namespace kit {

class Button;
class SearchBar;
class TextField;

// Told what happens in a search bar; held weakly. Every method has a default.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    // After every change the user makes (typing, deleting, the clear button).
    virtual void textDidChange(SearchBar&, const std::string& text) { (void)text; }
    // The keyboard's search key.
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

// A search field on a tinted bar, with a magnifier, a placeholder and an optional "取消" button
// on its right. The keyboard's return key is its search button.
class SearchBar : public View {
public:
    static constexpr double kHeight = 44;

    explicit SearchBar(Rect frame = {});
    ~SearchBar() override;
    std::string className() const override { return "SearchBar"; }

    std::string text() const;
    // Programmatic: the delegate is not told.
    void setText(const std::string& text);
    std::string placeholder() const;
    void setPlaceholder(const std::string& placeholder);
    Color barTintColor() const { return backgroundColor(); }
    void setBarTintColor(Color c) { setBackgroundColor(c); }
    // The colour of the field's caret and the cancel button's title.
    void setTintColor(Color c);

    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);

    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }

    // The field inside (first responder while editing) and the cancel button.
    const std::shared_ptr<TextField>& textField() const { return field_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }

    Size sizeThatFits(Size size) const override;
    void didMoveToSuperview() override;
    void layoutSubviews() override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

private:
    void adoptSubviews();
    struct FieldWatcher;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<FieldWatcher> watcher_;
    bool showsCancel_ = false;
    std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace kit
