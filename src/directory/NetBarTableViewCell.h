#pragma once

#include <memory>
#include <string>

#include "kit/foundation/Value.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TextRun.h"

// One venue of a venue list reply: each field as the reply gave it (text, number or absent), and
// the door photo once its download ended (the placeholder when it failed).
struct NetBarRecord {
    kit::Value cybercafeCode, storeName, lowRate, highRate, coordinateAddress, latitude, longitude, doorplate,
        distance, storeDetailUrl;
    std::shared_ptr<kit::Image> image;

    static NetBarRecord fromReply(const kit::Value& item);
    // "%@" of a field: the text, the number without decimals, "(null)" when absent.
    static std::string text(const kit::Value& field) { return field.description(); }
    // The field as a text handed on (to a label, a screen or a request): the empty text when the
    // reply has no value there.
    static std::string textOrEmpty(const kit::Value& field) {
        return field.isPresent() ? field.description() : "";
    }
    // Present and not the empty text.
    static bool hasText(const kit::Value& field);
};

// A row of the venue list and of the venue search: door photo, name, address, hourly price range
// and, for queries with a position, the distance button. It has a venue's record fields too: the
// lists keep their venues as plain records and fill rows from them.
class NetBarTableViewCell : public kit::TableViewCell, public NetBarRecord {
public:
    static constexpr double kRowHeight = 87;
    static constexpr const char* kPlaceholderImage = "pic_wangbabeijing_nor";

    explicit NetBarTableViewCell(kit::TableViewCellStyle style = kit::TableViewCellStyle::Subtitle,
                                 std::string reuseIdentifier = {});
    std::string className() const override { return "NetBarTableViewCell"; }

    const std::shared_ptr<kit::ImageView>& cellImage() const { return cellImage_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<kit::Label>& placeLabel() const { return placeLabel_; }
    const std::shared_ptr<kit::Label>& priceLabel() const { return priceLabel_; }
    const std::shared_ptr<kit::Button>& NetBarButton() const { return NetBarButton_; }

    // "￥<low>-<high>/小时" with the range in red.
    static kit::TextRuns priceText(const NetBarRecord& record);

private:
    std::shared_ptr<kit::ImageView> cellImage_;
    std::shared_ptr<kit::Label> nameLabel_, placeLabel_, priceLabel_;
    std::shared_ptr<kit::Button> NetBarButton_;
};
