#pragma once

#include <memory>

#include "kit/ui/Geometry.h"
#include "kit/ui/Image.h"
#include "kit/ui/ViewController.h"

class LumoCropViewController;

// What the crop editor answers: the part of the picture inside its frame, or a cancel.
class LumoCropViewControllerDelegate {
public:
    virtual ~LumoCropViewControllerDelegate() = default;
    virtual void cropViewController(LumoCropViewController& controller,
                                    std::shared_ptr<kit::Image> croppedImage) = 0;
    virtual void cropViewControllerDidCancle(LumoCropViewController& controller) = 0;
};

// Stand-in for the photo crop editor until its own work lands: it has the real name and the
// properties its opener sets, and shows nothing else.
class LumoCropViewController : public kit::ViewController {
public:
    LumoCropViewController() = default;
    std::weak_ptr<LumoCropViewControllerDelegate> delegate;
    std::shared_ptr<kit::Image> image;
    kit::Size cropSize;
    bool isShowAvatarPendant = false;
    std::string className() const override { return "LumoCropViewController"; }
};
