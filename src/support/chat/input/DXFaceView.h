#pragma once

#include <memory>
#include <string>

#include "kit/ui/View.h"
#include "support/chat/input/FacialView.h"

// What the emoji panel tells its owner: an emoji chosen or the delete key (isDelete), and send.
class DXFaceDelegate {
public:
    virtual ~DXFaceDelegate() = default;
    virtual void selectedFacialView(const std::string& face, bool isDelete) = 0;
    virtual void sendFace() = 0;
};

// The input bar's emoji panel: the emoji grid inset by 5 points, its keys passed on to the owner.
class DXFaceView : public kit::View, public FacialViewDelegate {
public:
    // The panel with its grid (subviews need their superview shared, so panels are made here).
    static std::shared_ptr<DXFaceView> make(kit::Rect frame);
    explicit DXFaceView(kit::Rect frame);
    std::string className() const override { return "DXFaceView"; }

    const std::shared_ptr<FacialView>& facialView() const { return facialView_; }
    void setDelegate(std::weak_ptr<DXFaceDelegate> d) { delegate_ = std::move(d); }

    // Whether the text is one of the panel's emoji.
    bool stringIsFace(const std::string& text) const;

    void selectedFacialView(const std::string& face) override;
    void deleteSelected(const std::string& text) override;
    void sendFace() override;

private:
    std::shared_ptr<FacialView> facialView_;
    std::weak_ptr<DXFaceDelegate> delegate_;
};
