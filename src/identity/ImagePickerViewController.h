#pragma once

#include <memory>
#include <string>

#include "kit/services/camera/ImagePickerController.h"
#include "kit/ui/Button.h"
#include "kit/ui/ScrollView.h"

// The camera picker under a guide: a light shade over the picture, four pages of photo rules in
// a white rounded pager, and a small close button that takes the picker away. Nothing opens it.
class ImagePickerViewController : public kit::ImagePickerController {
public:
    ImagePickerViewController() = default;
    std::string className() const override { return "ImagePickerViewController"; }

    void viewDidLoad() override;
    void closeClicked();

    const std::shared_ptr<kit::View>& shadeView() const { return shade_; }
    const std::shared_ptr<kit::ScrollView>& guideView() const { return guide_; }
    const std::shared_ptr<kit::Button>& closeButton() const { return close_; }

private:
    std::shared_ptr<kit::View> shade_;
    std::shared_ptr<kit::ScrollView> guide_;
    std::shared_ptr<kit::Button> close_;
};
