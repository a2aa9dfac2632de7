#pragma once

#include <memory>
#include <string>

#include "kit/ui/CollectionView.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

// A cell of the home tab's grid: a square picture above a caption, placed by the cell's size when
// it is made.
class MyCollectionViewCell : public kit::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "MyCollectionViewCell";

    explicit MyCollectionViewCell(kit::Rect frame);
    std::string className() const override { return "MyCollectionViewCell"; }

    const std::shared_ptr<kit::ImageView>& imageViewSubject() const { return imageViewSubject_; }
    const std::shared_ptr<kit::Label>& titleLabel() const { return titleLabel_; }

private:
    void initView(kit::Size size);
    std::shared_ptr<kit::ImageView> imageViewSubject_;
    std::shared_ptr<kit::Label> titleLabel_;
};
