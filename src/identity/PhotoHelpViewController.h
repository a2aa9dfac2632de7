#pragma once

#include <memory>
#include <vector>

#include "base/QQViewController.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

class QQButton;

// "拍照说明": the rules for taking the verification photo, a sample photo and "我知道了". The about
// tab pushes it; shown by the photo screen (isFromPhotoVC) closing it hands over to the capture.
class PhotoHelpViewController : public QQViewController {
public:
    PhotoHelpViewController() = default;
    std::string className() const override { return "PhotoHelpViewController"; }

    bool isFromPhotoVC = false;  // YES: presented by the photo screen; closing hands over to the capture

    void viewDidLoad() override;
    void btnClick();

    const std::vector<std::shared_ptr<kit::Label>>& textLabels() const { return textLabels_; }
    const std::shared_ptr<kit::ImageView>& samplePicture() const { return samplePicture_; }
    const std::shared_ptr<QQButton>& closeBtn() const { return closeBtn_; }

private:
    std::vector<std::shared_ptr<kit::Label>> textLabels_;
    std::shared_ptr<kit::ImageView> samplePicture_;
    std::shared_ptr<QQButton> closeBtn_;
};
