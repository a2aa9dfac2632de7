#pragma once

#include <memory>

#include "kit/ui/Geometry.h"
#include "kit/ui/Image.h"
#include "kit/ui/ViewController.h"

class LumoCropView;
class LumoCropViewController;
class QQButton;

// What the crop editor answers: the part of the picture inside its frame, or a cancel. A delegate
// answers the one it cares about; the other does nothing.
class LumoCropViewControllerDelegate {
public:
    virtual ~LumoCropViewControllerDelegate() = default;
    virtual void cropViewController(LumoCropViewController& controller,
                                    std::shared_ptr<kit::Image> croppedImage) {
        (void)controller, (void)croppedImage;
    }
    virtual void cropViewControllerDidCancle(LumoCropViewController& controller) { (void)controller; }
};

// The photo crop editor of the phones without the liveness capture: the photo behind a fixed
// portrait frame, moved and zoomed by the user; "保存" hands back the part inside the frame,
// "取消" nothing. While shown it hides the navigation and status bars; leaving, it shows both.
class LumoCropViewController : public kit::ViewController {
public:
    LumoCropViewController() = default;
    std::string className() const override { return "LumoCropViewController"; }

    // Set by the opener before the screen shows.
    std::weak_ptr<LumoCropViewControllerDelegate> delegate;
    std::shared_ptr<kit::Image> image;
    kit::Size cropSize;                // gives the frame's proportion, width / height
    bool isShowAvatarPendant = false;  // outline mode: insets, full-width photo, white outline
    bool isCropAIOBackgroud = false;   // no opener sets it

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void cancel();
    void save();

    const std::shared_ptr<LumoCropView>& cropView() const { return cropView_; }

private:
    // The navigation bar's frame when the editor hid the bar. kit's bar is a flag with a fixed
    // height, not a view: it comes back in that frame by itself, so nothing reads this.
    [[maybe_unused]] kit::Rect lastNavigationBarFrame_;
    std::shared_ptr<LumoCropView> cropView_;
};
