#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

// The title in a table's section index that stands for the search field: drawn as a magnifier.
inline constexpr const char* kTableViewIndexSearch = "{search}";

// The column of section index titles on a table's right edge. Touching or sliding over a title
// reports its position; the table turns it into a section to scroll to.
class TableIndexView : public View {
public:
    TableIndexView();
    std::string className() const override { return "TableIndexView"; }

    const std::vector<std::string>& titles() const { return titles_; }
    void setTitles(std::vector<std::string> titles);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    // The width the titles need.
    double preferredWidth() const;
    // Where title `index` is drawn, in this view's coordinates.
    Rect rectForTitle(int index) const;
    // The title under `y` (this view's coordinates), clamped to the first and last.
    int titleIndexAt(double y) const;

    void setOnSelect(std::function<void(int index, const std::string& title)> onSelect) {
        onSelect_ = std::move(onSelect);
    }

    void layoutSubviews() override;
    void draw(GraphicsContext& context, const Rect& dirty) override;
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

private:
    void select(const Touches& touches);
    double rowHeight() const;

    std::vector<std::string> titles_;
    std::vector<std::shared_ptr<View>> labels_;
    Color textColor_;
    int lastSelected_ = -1;
    std::function<void(int, const std::string&)> onSelect_;
};

}  // namespace kit
