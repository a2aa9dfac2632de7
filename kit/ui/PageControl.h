#pragma once

#include "kit/ui/Control.h"

namespace kit {

// Dots for the pages of a paged scroll view. A tap on the left or right half moves one page and
// sends ValueChanged.
class PageControl : public Control {
public:
    using Control::Control;
    std::string className() const override { return "PageControl"; }
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h) { hidesForSinglePage_ = h; }
    Color pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(Color c) { tint_ = c; }
    Color currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(Color c) { currentTint_ = c; }
    // Dots 7 points wide, 9 apart.
    Size sizeForNumberOfPages(int pages) const;
    // Where dot `page` is drawn, in the control's bounds.
    Rect dotRect(int page) const;

    void touchesEnded(const Touches& touches) override;
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    int pages_ = 0, current_ = 0;
    bool hidesForSinglePage_ = false;
    Color tint_ = Color::white(1, 0.3), currentTint_ = Color::whiteColor();
};

}  // namespace kit
