#pragma once

#include <memory>

#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

// One row of the venue detail. Every subview is made for every row, at frames measured from the
// cell's size when it is made; a row fills only those it uses and the image buttons it does not
// use stay hidden.
class NetBarDetailViewCell : public kit::TableViewCell {
public:
    explicit NetBarDetailViewCell(kit::Size size);
    std::string className() const override { return "NetBarDetailViewCell"; }
    void layoutSubviews() override;

    std::shared_ptr<kit::ImageView> faceImage, firstImage, secondImage, thirdImage;
    std::shared_ptr<kit::Button> faceImageButton, firstImageButton, secondImageButton, thirdImageButton;
    std::shared_ptr<kit::Label> nameLabel, priceLabel, acttitleLabel, acttimeLabel, actcontentLabel;
};
