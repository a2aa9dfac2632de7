#pragma once

#include <array>
#include <functional>
#include <memory>

#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/View.h"

class LumoCropRectView;

// A handle of the crop frame: a 44-point square that reports how far a finger dragged it.
class LumoResizeControl : public kit::View {
public:
    static constexpr double kSide = 44;
    // What a drag of the handle does: the finger's travel since it came down.
    std::function<void(LumoResizeControl&)> resizeControlViewDidBeginResizing;
    std::function<void(LumoResizeControl&, kit::Point translation)> resizeControlViewDidResize;
    std::function<void(LumoResizeControl&)> resizeControlViewDidEndResizing;

    LumoResizeControl() : kit::View(kit::Rect(0, 0, kSide, kSide)) {}
    std::string className() const override { return "LumoResizeControl"; }
    void touchesBegan(const kit::Touches& touches) override;
    void touchesMoved(const kit::Touches& touches) override;
    void touchesEnded(const kit::Touches& touches) override;
    void touchesCancelled(const kit::Touches& touches) override;

private:
    kit::Point start_;
};

// The frame of the crop editor: a white outline over the photo. Without handles (as the editor
// shows it) it never takes a touch, so the photo beneath can be dragged through it; with handles
// only the handles take touches, and dragging one resizes the frame.
class LumoCropRectView : public kit::View {
public:
    // Corners first, then the edges' middles.
    enum Handle { TopLeft, TopRight, BottomLeft, BottomRight, Top, Left, Bottom, Right, kHandles };

    explicit LumoCropRectView(kit::Rect frame);
    std::string className() const override { return "LumoCropRectView"; }
    kit::View* hitTest(kit::Point p) override;
    void layoutSubviews() override;

    // The eight handles, centred on the corners and the edges' middles.
    void addResizeControls();
    const std::shared_ptr<LumoResizeControl>& resizeControl(Handle handle) const { return controls_[handle]; }
    // The frame's editing: told when a handle's drag begins, for every step (with the frame the
    // drag asks for, in the superview's coordinates) and at its end.
    std::function<void(LumoCropRectView&)> cropRectViewDidBeginEditing;
    std::function<void(LumoCropRectView&)> cropRectViewEditingChanged;
    std::function<void(LumoCropRectView&)> cropRectViewDidEndEditing;
    // The frame the handle being dragged asks for (no smaller than 2 handles square).
    kit::Rect resizedFrame(Handle handle, kit::Point translation) const;

    // The portrait outline of the photo screen's frame: 238.67 x 274, starting 50 points above the
    // frame view's top edge. Its own border becomes clear.
    void addOutline();
    const std::shared_ptr<kit::View>& outline() const { return outline_; }

private:
    std::shared_ptr<kit::View> outline_;
    std::array<std::shared_ptr<LumoResizeControl>, kHandles> controls_;
    kit::Rect frameAtStart_;
};

// The photo behind the crop frame: a scroll view whose frame is the frame, zooming the photo inside
// it and dragging it also from outside the frame (the scroll view does not clip). croppedImage is
// the part of the photo inside the frame.
class LumoCropView : public kit::View, public kit::ScrollViewDelegate {
public:
    // Insets of the area the frame must fit in, in outline mode with a portrait status bar.
    static constexpr double kSideInset = 39.5;
    static constexpr double kTopInset = 19.5;
    static constexpr double kFirstMaximumZoom = 20;
    static constexpr int kPortrait = 1;

    static std::shared_ptr<LumoCropView> make(kit::Rect frame);
    explicit LumoCropView(kit::Rect frame);
    std::string className() const override { return "LumoCropView"; }

    bool isShowAvatarPendant() const { return isShowAvatarPendant_; }
    void setIsShowAvatarPendant(bool show);
    bool isCropAIOBackgroud() const { return isCropAIOBackgroud_; }
    void setIsCropAIOBackgroud(bool crop) { isCropAIOBackgroud_ = crop; }
    // Whether a handle of the frame is being dragged (never while the frame has no handles).
    bool resizing() const { return resizing_; }
    // Gives the frame handles: dragging one resizes the frame within the editing area, and
    // letting go zooms the photo to the new frame.
    void showResizeControls();

    // The frame's proportion, width / height; setting it reshapes the frame within its current
    // size, centred, and zooms the photo to it (nothing for a ratio that is not positive).
    double aspectRatio() const;
    void setAspectRatio(double ratio);
    // The part of the photo inside the frame, in the photo's points; setting it shows that part in
    // the frame, as large as the editing area allows.
    kit::Rect cropRect() const;
    void setCropRect(const kit::Rect& rect);

    const std::shared_ptr<kit::Image>& image() const { return image_; }
    // A different picture starts the layout over.
    void setImage(std::shared_ptr<kit::Image> image);

    // Gives the frame the proportion width / height = r (the screen's cropSize; see the .cpp for
    // the rule), centred, and zooms the photo to it.
    void fixProportion(double r);
    // Outline mode's white outline; the dimming around the frame goes.
    void addOutline();

    // The part of the photo inside the frame, in the photo's pixels; nothing without a photo or
    // when the frame lies wholly off it. A turned photo is cropped as it is shown, turned.
    std::shared_ptr<kit::Image> croppedImage() const;

    // Turns the photo about its middle by `radians` more (clockwise on screen), as two fingers
    // turning on it would; the frame stays. The editor itself gives no gesture that calls it.
    void handleRotation(double radians);

    const std::shared_ptr<kit::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<kit::View>& zoomingView() const { return zoomingView_; }
    const std::shared_ptr<kit::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<LumoCropRectView>& cropRectView() const { return cropRectView_; }
    // Top, left, right, bottom.
    const std::array<std::shared_ptr<kit::View>, 4>& overlayViews() const { return overlays_; }
    kit::Rect insetRect() const { return insetRect_; }
    kit::Rect editingRect() const { return editingRect_; }
    int interfaceOrientation() const { return interfaceOrientation_; }
    // F0: where the unzoomed photo lies when the layout starts.
    kit::Rect photoFrame() const { return photoFrameFor(insetRect_); }

    void layoutSubviews() override;
    kit::View* hitTest(kit::Point p) override;

    std::shared_ptr<kit::View> viewForZoomingInScrollView(kit::ScrollView&) override { return zoomingView_; }
    void scrollViewDidZoom(kit::ScrollView& scrollView) override;

private:
    void setUp();
    kit::Rect photoFrameFor(const kit::Rect& insetRect) const;
    void layoutOverlays(const kit::Rect& frame);
    // Case A (another rectangle: the frame moves and the photo zooms to it) or case B (the frame
    // itself: outline mode only fits the zoom to the width).
    void zoomToCropRect(const kit::Rect& rect);
    // The scroll view shows `rect` (unzoomed photo coordinates) as large as its limits allow.
    void zoomToRect(const kit::Rect& rect);

    void didBeginEditing();
    void editingChanged();
    void didEndEditing();
    // The part of the unzoomed photo (the zooming view at zoom 1) that `frame` covers.
    kit::Rect shownPart(const kit::Rect& frame) const;
    // The frame takes `rect`'s proportion as large as the editing area allows, centred, and the
    // photo zooms so that `rect` (unzoomed photo coordinates) fills it.
    void zoomToPhotoRect(const kit::Rect& rect);
    // The photo's pixels as the image view shows them: drawn again at the photo's own size with
    // the image view's turn about the middle (the corners it leaves are transparent).
    kit::Bitmap shownPhoto() const;

    bool isShowAvatarPendant_ = false;
    bool isCropAIOBackgroud_ = false;
    bool resizing_ = false;
    std::shared_ptr<kit::Image> image_;
    std::shared_ptr<kit::ScrollView> scrollView_;
    std::shared_ptr<kit::View> zoomingView_;
    std::shared_ptr<kit::ImageView> imageView_;
    std::shared_ptr<LumoCropRectView> cropRectView_;
    std::array<std::shared_ptr<kit::View>, 4> overlays_;
    int interfaceOrientation_ = 0;
    kit::Rect insetRect_;
    kit::Rect editingRect_;
};
