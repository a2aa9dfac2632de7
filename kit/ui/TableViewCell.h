#pragma once

#include <memory>
#include <string>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

// The separator line's colour unless the table sets one.
inline const Color kDefaultSeparatorColor = Color::rgb(200, 199, 204);

// One row of a table. The app adds its own views to contentView(); the built-in text label,
// detail label (not in the Default style) and image view are laid out by the style.
class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
    std::string className() const override { return "TableViewCell"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // Null in the Default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool showsSeparator() const { return separator_; }
    void setShowsSeparator(bool s) { separator_ = s; }
    // The line's colour, given by the table that shows the cell.
    const Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& color);
    double separatorInsetLeft() const { return separatorInset_; }
    void setSeparatorInsetLeft(double l) { separatorInset_ = l; }

    // Called before the table hands the cell out again from its reuse pool.
    virtual void prepareForReuse();

    // The delete confirmation shown by a swipe (null when none is shown).
    const std::shared_ptr<View>& deleteConfirmation() const { return deleteButton_; }
    void setDeleteConfirmation(std::shared_ptr<View> button);

    void layoutSubviews() override;
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    double accessoryWidth() const;
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> deleteButton_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false, highlighted_ = false, separator_ = true;
    double separatorInset_ = 15;
    Color separatorColor_ = kDefaultSeparatorColor;
};

}  // namespace kit
