/*
 * Turns one venue item of a list reply into a record and builds the row that shows it. The
 * constructor places the photo, name, address and price labels at fixed offsets from a 320×44
 * reference size and adds a distance button that starts hidden. priceText builds the styled price
 * line from a record's two rate fields.
 */
#include "directory/NetBarTableViewCell.h"

#include "kit/foundation/Device.h"

namespace {
// The size every new cell has before its table places it; the row views are laid out from it.
constexpr double kCellWidth = 320, kCellHeight = 44;
const kit::Color kGrey = kit::Color::gray();
}  // namespace

// Copies the ten reply fields by key as they come, absent ones included; the image stays null
// until a download sets it.
NetBarRecord NetBarRecord::fromReply(const kit::Value& item) {
    NetBarRecord r;
    r.cybercafeCode = item["cybercafeCode"];
    r.storeName = item["storeName"];
    r.lowRate = item["lowRate"];
    r.highRate = item["highRate"];
    r.coordinateAddress = item["coordinateAddress"];
    r.latitude = item["latitude"];
    r.longitude = item["longitude"];
    r.doorplate = item["doorplate"];
    r.distance = item["distance"];
    r.storeDetailUrl = item["storeDetailUrl"];
    return r;
}

// Absent gives false; a present value that is not text, such as a number, counts as having text; a
// text counts only when non-empty.
bool NetBarRecord::hasText(const kit::Value& field) {
    if (!field.isPresent()) return false;
    const auto* text = field.text();
    return !text || !text->empty();
}

NetBarTableViewCell::NetBarTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
    const double w = kCellWidth, h = kCellHeight, S = kit::Device::current().width;
    auto& content = *contentView();

    nameLabel_ = std::make_shared<kit::Label>(kit::Rect(108, -1, w, h));
    nameLabel_->setFont(kit::Font::named("Helvetica", 16));
    content.addSubview(nameLabel_);

    placeLabel_ = std::make_shared<kit::Label>(kit::Rect(108, 21, w - 115, h));
    placeLabel_->setTextColor(kGrey);
    placeLabel_->setFont(kit::Font::named("Helvetica", 12));
    placeLabel_->setNumberOfLines(0);
    content.addSubview(placeLabel_);

    cellImage_ = std::make_shared<kit::ImageView>(kit::Rect(10, 11, 90, 68));
    cellImage_->setCornerRadius(5);
    cellImage_->setClipsToBounds(true);
    content.addSubview(cellImage_);

    priceLabel_ = std::make_shared<kit::Label>(kit::Rect(108, 50, w, h));
    priceLabel_->setFont(kit::Font::named("Helvetica", 13));
    priceLabel_->setTextColor(kGrey);
    content.addSubview(priceLabel_);

    // Placed from the screen width, not the reference width: on a 375-point screen it starts at x
    // 270 and is 93.75 wide.
    NetBarButton_ = std::make_shared<kit::Button>(kit::Rect(S * 2 / 3 + 20, 51, S / 4, h));
    NetBarButton_->titleLabel()->setFont(kit::Font::systemFont(13));
    NetBarButton_->setTitleColor(kGrey);
    NetBarButton_->setImage(kit::Image::named("ic_weizhi_nor"));
    NetBarButton_->setHidden(true);
    content.addSubview(NetBarButton_);
}

kit::TextRuns NetBarTableViewCell::priceText(const NetBarRecord& record) {
    const kit::Font font = kit::Font::named("Helvetica", 13);
    // With rates 5 and 8 this reads ￥5-8/小时 with only 5-8 in red; an absent rate shows as (null).
    return {{"￥", font, kGrey},
            {NetBarRecord::text(record.lowRate) + "-" + NetBarRecord::text(record.highRate), font, kit::Color::red()},
            {"/小时", font, kGrey}};
}
