/*
 * Builds the table, cell styling and close control that the older FAQ screens use. Each screen
 * passes itself as the table's data source and delegate, applies prepareCell to each cell it is
 * about to show, and adds the close control with its own action.
 */
#include "support/HelpLevel.h"

#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"

namespace HelpChain {

std::shared_ptr<kit::TableView> makeTable(kit::Rect frame, std::weak_ptr<kit::TableViewDataSource> dataSource,
                                          std::weak_ptr<kit::TableViewDelegate> delegate) {
    // The table holds its data source and delegate weakly, so the screen that owns the table is
    // not kept alive by it.
    auto table = std::make_shared<kit::TableView>(frame, kit::TableViewStyle::Grouped);
    table->setBackgroundColor(kit::Color::whiteColor());
    table->setDataSource(std::move(dataSource));
    table->setDelegate(std::move(delegate));
    return table;
}

void prepareCell(kit::TableViewCell& cell) {
    cell.setSeparatorInsetLeft(0);
}

std::shared_ptr<kit::View> makeCloseControl(std::function<void()> action,
                                            std::shared_ptr<kit::ImageView>& image) {
    auto control = std::make_shared<kit::View>(kit::Rect(260, 22, 60, 40));
    // Placed within the control's 60 by 40 area, and assigned to the caller's pointer before it is
    // added as a subview.
    image = std::make_shared<kit::ImageView>(kit::Rect(22, 7, 30, 30));
    image->setImage(kit::Image::named("abc_ic_clear_normal"));
    control->addSubview(image);
    control->setUserInteractionEnabled(true);
    control->addGestureRecognizer(kit::TapGestureRecognizer::make(
        [action = std::move(action)](kit::TapGestureRecognizer&) { action(); }));
    return control;
}

}  // namespace HelpChain
