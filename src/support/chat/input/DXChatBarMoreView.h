#pragma once

#include <memory>
#include <string>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

class DXChatBarMoreView;

// Told which button of the more panel was tapped; every call is optional.
class DXChatBarMoreViewDelegate {
public:
    virtual ~DXChatBarMoreViewDelegate() = default;
    virtual void moreViewTakePicAction(DXChatBarMoreView& moreView) { (void)moreView; }
    virtual void moreViewPhotoAction(DXChatBarMoreView& moreView) { (void)moreView; }
    virtual void moreViewLocationAction(DXChatBarMoreView& moreView) { (void)moreView; }
};

// The input bar's "more" panel: the camera ("相机") and the picture library ("图片"). A location
// button is made as well but never shown. The panel is 100 points high whatever it was made with.
class DXChatBarMoreView : public kit::View {
public:
    // `type` is kept for callers that pass one; the panel looks the same for every kind.
    static std::shared_ptr<DXChatBarMoreView> make(kit::Rect frame, int type);
    DXChatBarMoreView(kit::Rect frame, int type);
    std::string className() const override { return "DXChatBarMoreView"; }

    void setDelegate(std::weak_ptr<DXChatBarMoreViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<kit::Button>& photoButton() const { return photoButton_; }
    const std::shared_ptr<kit::Button>& takePicButton() const { return takePicButton_; }
    const std::shared_ptr<kit::Button>& locationButton() const { return locationButton_; }
    // The caption "位置" of the location button, made with it and, like it, never shown.
    const std::shared_ptr<kit::Label>& locationLabel() const { return locationLabel_; }

    void takePicAction();
    void photoAction();
    void locationAction();

private:
    void build();
    std::weak_ptr<DXChatBarMoreViewDelegate> delegate_;
    std::shared_ptr<kit::Button> photoButton_, takePicButton_, locationButton_;
    std::shared_ptr<kit::Label> locationLabel_;
};
