#include "app/ThirdTableViewCell.h"

#include "kit/ui/Image.h"

ThirdTableViewCell::ThirdTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : QQTableViewCell(style, std::move(reuseIdentifier)) {
    auto frame = arrowView()->frame();
    const double ah = kit::Image::named("common_arrow_content")->size().height;
    frame.origin.y = 29 - ah / 1.15;
    arrowView()->setFrame(frame);
}
