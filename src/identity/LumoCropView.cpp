/*
 * Crops a photo inside a zooming scroll view that does not clip. A LumoCropRectView lies over the
 * scroll view's frame, and four translucent overlays dim everything outside it. Eight
 * LumoResizeControl handles report drag offsets from where each touch started. The crop rect view
 * turns these offsets into a new frame and forwards begin, change and end events to the crop view.
 * When a drag ends, the crop view zooms so that the framed part fills the editing area. Crop rects
 * exposed to callers are in image points, converted through the width of photoFrameFor. setUp
 * calls shared_from_this, so the view must already be owned by a shared_ptr when it runs, as make
 * arranges.
 */
#include "identity/LumoCropView.h"

#include <algorithm>
#include <cmath>

#include "kit/render/Renderer.h"

namespace {
// The outline of the photo screen's frame, as drawn for the 320-point phones that use the editor.
constexpr double kOutlineWidth = 238.6666717529297;
constexpr double kOutlineHeight = 274;
// The outline starts this many points above the crop rect view's top edge.
constexpr double kOutlineRise = 50;
constexpr double kOverlayAlpha = 0.4;
}  // namespace

// Until addOutline runs, the rect view itself draws the frame as a 1-point white border.
LumoCropRectView::LumoCropRectView(kit::Rect frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clear());
    setBorderColor(kit::Color::whiteColor());
    setBorderWidth(1);
}

void LumoCropRectView::addOutline() {
    setBorderColor(kit::Color::clear());
    setBorderWidth(1);
    setBackgroundColor(kit::Color::clear());
    // The border is cleared on every call, but the outline view is added only once.
    if (outline_) return;
    // The outline has a fixed size and does not follow the crop rect view when its frame changes.
    outline_ = std::make_shared<kit::View>(kit::Rect(0, -kOutlineRise, kOutlineWidth, kOutlineHeight));
    outline_->setBackgroundColor(kit::Color::clear());
    outline_->setBorderColor(kit::Color::whiteColor());
    outline_->setBorderWidth(1);
    outline_->setUserInteractionEnabled(false);
    addSubview(outline_);
}

void LumoResizeControl::touchesBegan(const kit::Touches& touches) {
    if (touches.empty()) return;
    // The start point is in window coordinates, so later offsets are measured against the same
    // fixed point.
    start_ = touches.front().windowLocation;
    if (resizeControlViewDidBeginResizing) resizeControlViewDidBeginResizing(*this);
}

void LumoResizeControl::touchesMoved(const kit::Touches& touches) {
    if (touches.empty()) return;
    const kit::Point p = touches.front().windowLocation;
    // The offset is the total since the touch began, not the step since the last move. For
    // example, a start of (100, 200) and a current point of (110, 190) give (10, -10).
    // resizedFrame applies the offset to frameAtStart_, so nothing accumulates.
    if (resizeControlViewDidResize) resizeControlViewDidResize(*this, {p.x - start_.x, p.y - start_.y});
}

void LumoResizeControl::touchesEnded(const kit::Touches&) {
    if (resizeControlViewDidEndResizing) resizeControlViewDidEndResizing(*this);
}

void LumoResizeControl::touchesCancelled(const kit::Touches& touches) {
    // A cancelled touch ends the edit like a lifted finger, so didEndEditing still fires and the
    // zoom is applied.
    touchesEnded(touches);
}

// Returning nullptr outside the handles lets touches fall through to the views underneath.
kit::View* LumoCropRectView::hitTest(kit::Point p) {
    // Only the handles take touches; the photo is dragged through the rest.
    for (const auto& control : controls_) {
        // Slots stay null until addResizeControls has run.
        if (!control) continue;
        const kit::Point inControl = control->convertPointFrom(p, this);
        if (control->bounds().contains(inControl)) return control.get();
    }
    return nullptr;
}

void LumoCropRectView::addResizeControls() {
    // The first slot being filled means all of them are, so the handles are never added twice.
    if (controls_[0]) return;
    for (int h = 0; h < kHandles; ++h) {
        auto control = std::make_shared<LumoResizeControl>();
        const auto handle = static_cast<Handle>(h);
        // The callbacks capture this directly; they live in controls that this view owns as
        // subviews.
        control->resizeControlViewDidBeginResizing = [this](LumoResizeControl&) {
            // A snapshot of the frame when the drag starts; every later move resizes from this
            // snapshot.
            frameAtStart_ = frame();
            if (cropRectViewDidBeginEditing) cropRectViewDidBeginEditing(*this);
        };
        control->resizeControlViewDidResize = [this, handle](LumoResizeControl&, kit::Point moved) {
            setFrame(resizedFrame(handle, moved));
            if (cropRectViewEditingChanged) cropRectViewEditingChanged(*this);
        };
        control->resizeControlViewDidEndResizing = [this](LumoResizeControl&) {
            if (cropRectViewDidEndEditing) cropRectViewDidEndEditing(*this);
        };
        controls_[h] = control;
        addSubview(control);
    }
    setNeedsLayout();
}

void LumoCropRectView::layoutSubviews() {
    if (!controls_[0]) return;
    const kit::Rect b = bounds();
    const kit::Point centres[kHandles] = {{b.minX(), b.minY()}, {b.maxX(), b.minY()}, {b.minX(), b.maxY()},
                                          {b.maxX(), b.maxY()}, {b.midX(), b.minY()}, {b.minX(), b.midY()},
                                          {b.midX(), b.maxY()}, {b.maxX(), b.midY()}};
    // Index h here must match the Handle value that addResizeControls casts from the same index,
    // or a handle would move the wrong edges.
    for (int h = 0; h < kHandles; ++h) controls_[h]->setCenter(centres[h]);
}

kit::Rect LumoCropRectView::resizedFrame(Handle handle, kit::Point t) const {
    // Opposite edges stay at least two handle sides apart. For example, dragging the left edge of
    // a frame spanning 0 to 100 by +90 stops x0 at 100 - least.
    const double least = 2 * LumoResizeControl::kSide;
    double x0 = frameAtStart_.minX(), y0 = frameAtStart_.minY();
    double x1 = frameAtStart_.maxX(), y1 = frameAtStart_.maxY();
    const bool left = handle == TopLeft || handle == BottomLeft || handle == Left;
    const bool right = handle == TopRight || handle == BottomRight || handle == Right;
    const bool top = handle == TopLeft || handle == TopRight || handle == Top;
    const bool bottom = handle == BottomLeft || handle == BottomRight || handle == Bottom;
    if (left) x0 = std::min(x0 + t.x, x1 - least);
    if (right) x1 = std::max(x1 + t.x, x0 + least);
    if (top) y0 = std::min(y0 + t.y, y1 - least);
    if (bottom) y1 = std::max(y1 + t.y, y0 + least);
    // Corner handles move two edges, middle handles move one, and the other edges keep the
    // snapshot values.
    return {x0, y0, x1 - x0, y1 - y0};
}

std::shared_ptr<LumoCropView> LumoCropView::make(kit::Rect frame) {
    auto view = std::make_shared<LumoCropView>(frame);
    // setUp needs the shared_ptr that now owns the view, because it hands the scroll view a weak
    // delegate through shared_from_this.
    view->setUp();
    return view;
}

LumoCropView::LumoCropView(kit::Rect frame) : kit::View(frame) {
    setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
    setBackgroundColor(kit::Color::clear());
}

void LumoCropView::setUp() {
    scrollView_ = std::make_shared<kit::ScrollView>(bounds());
    scrollView_->setDelegate(
        std::weak_ptr<LumoCropView>(std::static_pointer_cast<LumoCropView>(shared_from_this())));
    // This limit lasts until the first zoomToCropRect or zoomToPhotoRect sets limits from the
    // fitted scale.
    scrollView_->setMaximumZoomScale(kFirstMaximumZoom);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    // Without clipping, the photo stays visible under the overlays outside the frame; hitTest
    // relies on this.
    scrollView_->setClipsToBounds(false);
    scrollView_->setBackgroundColor(kit::Color::clear());
    scrollView_->setAutoresizingMask(kit::kFlexibleLeftMargin | kit::kFlexibleRightMargin |
                                     kit::kFlexibleTopMargin | kit::kFlexibleBottomMargin);
    addSubview(scrollView_);

    // The crop rect view starts on the scroll view's frame, and layoutOverlays keeps the two in
    // step from then on.
    cropRectView_ = std::make_shared<LumoCropRectView>(scrollView_->frame());
    addSubview(cropRectView_);

    for (auto& overlay : overlays_) {
        overlay = std::make_shared<kit::View>();
        overlay->setBackgroundColor(kit::Color::black().withAlpha(kOverlayAlpha));
        addSubview(overlay);
    }
}

void LumoCropView::setIsShowAvatarPendant(bool show) {
    isShowAvatarPendant_ = show;
    setNeedsLayout();
    // Layout runs at once, so editingRect_ and the overlays reflect the pendant setting before
    // this returns.
    layoutIfNeeded();
}

void LumoCropView::setImage(std::shared_ptr<kit::Image> image) {
    // Setting the same image again keeps the current zoom and crop.
    if (image == image_) return;
    image_ = std::move(image);
    if (zoomingView_) {
        // Back to the plain scale first, so the next photo's zoom starts from its own size.
        scrollView_->setMinimumZoomScale(1);
        scrollView_->setZoomScale(1);
        zoomingView_->removeFromSuperview();
        // Dropping the zooming and image views makes the next layoutSubviews build them again for
        // the new photo.
        zoomingView_.reset();
        imageView_.reset();
    }
    setNeedsLayout();
    layoutIfNeeded();
}

// A portrait photo fills the view's width minus both side insets and is centred vertically in
// insetRect. Any other photo fills the view's height minus the same two side insets and is centred
// both ways. For example, with 280 points of usable width, a 300 x 400 photo becomes 280 x about
// 373.3.
kit::Rect LumoCropView::photoFrameFor(const kit::Rect& insetRect) const {
    if (!image_) return {};
    const kit::Size photo = image_->size();
    const kit::Size view = bounds().size;
    // A photo with zero size gets an empty rect rather than a division by zero.
    if (photo.width <= 0 || photo.height <= 0) return {};
    if (photo.height > photo.width) {
        const double width = view.width - 2 * kSideInset;
        const double height = width * photo.height / photo.width;
        return {kSideInset, insetRect.y() + (insetRect.height() - height) / 2, width, height};
    }
    const double height = view.height - 2 * kSideInset;
    const double width = height * photo.width / photo.height;
    return {insetRect.x() + (insetRect.width() - width) / 2,
            insetRect.y() + (insetRect.height() - height) / 2, width, height};
}

void LumoCropView::layoutSubviews() {
    if (!image_) return;
    const kit::Rect area = bounds();
    // Only portrait exists here, so the top and bottom insets are the portrait ones.
    editingRect_ = isShowAvatarPendant_
                       ? kit::Rect(area.x() + kSideInset, area.y() + kTopInset, area.width() - 2 * kSideInset,
                                   area.height() - 2 * kTopInset)
                       : area;
    // The photo's views are built once per image; later layouts only place the overlays again.
    if (!imageView_) {
        insetRect_ = editingRect_;
        const kit::Rect photo = photoFrameFor(insetRect_);
        scrollView_->setFrame(photo);
        scrollView_->setContentSize(photo.size);
        scrollView_->setContentOffset({0, 0});
        zoomingView_ = std::make_shared<kit::View>(kit::Rect({0, 0}, photo.size));
        zoomingView_->setBackgroundColor(kit::Color::clear());
        scrollView_->addSubview(zoomingView_);
        imageView_ = std::make_shared<kit::ImageView>(zoomingView_->bounds());
        imageView_->setBackgroundColor(kit::Color::clear());
        imageView_->setContentMode(kit::ContentMode::ScaleAspectFit);
        imageView_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
        imageView_->setImage(image_);
        zoomingView_->addSubview(imageView_);
    }
    layoutOverlays(scrollView_->frame());
    // The first layout that finds a non-portrait orientation zooms once to the current frame and
    // then records portrait, so later layouts skip this step.
    if (interfaceOrientation_ != kPortrait) {
        zoomToCropRect(scrollView_->frame());
        interfaceOrientation_ = kPortrait;
    }
}

void LumoCropView::layoutOverlays(const kit::Rect& f) {
    const kit::Size view = bounds().size;
    cropRectView_->setFrame(f);
    // The top and bottom overlays span the full width; the left and right ones fill only the
    // frame's height beside it.
    overlays_[0]->setFrame({0, 0, view.width, f.minY()});
    overlays_[1]->setFrame({0, f.minY(), f.minX(), f.height()});
    overlays_[2]->setFrame({f.maxX(), f.minY(), view.width - f.maxX(), f.height()});
    overlays_[3]->setFrame({0, f.maxY(), view.width, view.height - f.maxY()});
}

void LumoCropView::zoomToCropRect(const kit::Rect& rect) {
    const kit::Size view = bounds().size;
    // If the rect is already the frame, only the pendant zoom is applied, with no refitting.
    if (rect == scrollView_->frame()) {
        if (isShowAvatarPendant_) scrollView_->setZoomScale(view.width / cropRectView_->frame().width());
        return;
    }
    // s scales the rect to fit the editing area while keeping its proportion. For example, an
    // editing area of 300 x 400 and a rect of 150 x 100 give s = min(2, 4) = 2, so the frame
    // becomes 300 x 200, centred in the view.
    const double s = std::min(editingRect_.width() / rect.width(), editingRect_.height() / rect.height());
    const kit::Size size{rect.width() * s, rect.height() * s};
    const kit::Rect frame{(view.width - size.width) / 2, (view.height - size.height) / 2, size.width,
                          size.height};
    scrollView_->setFrame(frame);
    zoomToRect(rect);
    // The scale that zoomToRect reached becomes the minimum, so the user cannot zoom out past the
    // framed part. The maximum is at least 2.
    const double minimum = scrollView_->zoomScale();
    scrollView_->setMinimumZoomScale(minimum);
    scrollView_->setMaximumZoomScale(std::max(2.0, 2 * minimum));
    layoutOverlays(frame);
    if (isShowAvatarPendant_) {
        scrollView_->setZoomScale(view.width / cropRectView_->frame().width());
        scrollView_->setContentOffset({kSideInset, (scrollView_->contentSize().height - frame.height()) / 2});
    }
}

void LumoCropView::zoomToRect(const kit::Rect& rect) {
    const kit::Size shown = scrollView_->bounds().size;
    // The scale fits the whole rect into the visible size. The offset then puts the rect's middle
    // at the centre of the view, clamped so it never scrolls past the content.
    scrollView_->setZoomScale(std::min(shown.width / rect.width(), shown.height / rect.height()));
    const double zoom = scrollView_->zoomScale();
    const kit::Point origin = zoomingView_->frame().origin;
    const kit::Size content = scrollView_->contentSize();
    // For example, at zoom 2 a rect centred at x 100, shown 300 wide, gives an offset of 200 - 150
    // = 50, plus the zooming view's origin.
    const double x = origin.x + rect.midX() * zoom - shown.width / 2;
    const double y = origin.y + rect.midY() * zoom - shown.height / 2;
    scrollView_->setContentOffset({std::clamp(x, 0.0, std::max(0.0, content.width - shown.width)),
                                   std::clamp(y, 0.0, std::max(0.0, content.height - shown.height))});
}

void LumoCropView::scrollViewDidZoom(kit::ScrollView& scrollView) {
    if (!zoomingView_) return;
    // The image view's own size inside the zooming view, before zooming.
    const kit::Size photo = photoFrameFor(insetRect_).size;
    const kit::Size shown = scrollView.bounds().size;
    const kit::Size content = scrollView.contentSize();
    kit::Point centre = zoomingView_->center();
    kit::Point offset = scrollView.contentOffset();
    bool moved = false;
    // When the zoomed photo is narrower than the visible area, it is centred horizontally instead
    // of sticking to the left; the same applies vertically below.
    if (shown.width > photo.width) {
        centre.x = std::max(shown.width / 2, photo.width / 2);
        offset.x = std::max(content.width / 2 - shown.width / 2, 0.0);
        moved = true;
    }
    if (shown.height > photo.height) {
        centre.y = std::max(shown.height / 2, photo.height / 2);
        offset.y = std::max(content.height / 2 - shown.height / 2, 0.0);
        moved = true;
    }
    if (!moved) return;
    zoomingView_->setCenter(centre);
    scrollView.setContentOffset(offset);
}

void LumoCropView::fixProportion(double r) {
    // The !(r > 0) test also rejects NaN.
    if (!image_ || !zoomingView_ || !(r > 0) || !std::isfinite(r)) return;
    const kit::Size now = scrollView_->frame().size;
    // As the frame has always been made: a narrower photo keeps the width and takes width x r as
    // its height, which for the photo screen's 640 x 560 gives an upright 7 : 8 frame.
    const kit::Size size = now.width / now.height > r ? kit::Size{now.height * r, now.height}
                                                      : kit::Size{now.width, now.width * r};
    const kit::Size view = bounds().size;
    // The frame with the new proportion is centred in the view before zoomToCropRect fits it to
    // the editing area.
    zoomToCropRect({(view.width - size.width) / 2, (view.height - size.height) / 2, size.width, size.height});
}

void LumoCropView::showResizeControls() {
    // The callbacks are installed before the handles exist, so the very first drag already reaches
    // this view.
    cropRectView_->cropRectViewDidBeginEditing = [this](LumoCropRectView&) { didBeginEditing(); };
    cropRectView_->cropRectViewEditingChanged = [this](LumoCropRectView&) { editingChanged(); };
    cropRectView_->cropRectViewDidEndEditing = [this](LumoCropRectView&) { didEndEditing(); };
    cropRectView_->addResizeControls();
}

void LumoCropView::didBeginEditing() {
    resizing_ = true;
}

void LumoCropView::editingChanged() {
    // The frame stays inside the editing area; the dimming follows it.
    const kit::Rect f = cropRectView_->frame();
    // Only the dimming is clamped here; cropRectView_'s own frame stays as the drag left it, and
    // didEndEditing uses that frame.
    const double x0 = std::max(f.minX(), editingRect_.minX()), y0 = std::max(f.minY(), editingRect_.minY());
    const double x1 = std::min(f.maxX(), editingRect_.maxX()), y1 = std::min(f.maxY(), editingRect_.maxY());
    layoutOverlays({x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)});
}

void LumoCropView::didEndEditing() {
    resizing_ = false;
    if (!zoomingView_) return;
    // What the new frame holds fills the editing area again.
    const kit::Rect f = cropRectView_->frame();
    // A frame with zero width or height is left as it is.
    if (f.width() > 0 && f.height() > 0) zoomToPhotoRect(shownPart(f));
}

// Converts a frame in this view's coordinates into the zooming view's unzoomed coordinates by
// dividing by the zoom scale. For example, at zoom 2 an x of 100 becomes 50.
kit::Rect LumoCropView::shownPart(const kit::Rect& frame) const {
    const double zoom = scrollView_->zoomScale();
    const kit::Rect shown = zoomingView_->convertRectFrom(frame, this);
    return {shown.x() / zoom, shown.y() / zoom, shown.width() / zoom, shown.height() / zoom};
}

void LumoCropView::zoomToPhotoRect(const kit::Rect& rect) {
    const double s = std::min(editingRect_.width() / rect.width(), editingRect_.height() / rect.height());
    const kit::Size view = bounds().size;
    const kit::Rect frame{(view.width - rect.width() * s) / 2, (view.height - rect.height() * s) / 2,
                          rect.width() * s, rect.height() * s};
    scrollView_->setFrame(frame);
    // The limits are opened first so that zoomToRect's scale is not clamped by the previous
    // minimum or maximum.
    scrollView_->setMinimumZoomScale(0);
    scrollView_->setMaximumZoomScale(kFirstMaximumZoom);
    zoomToRect(rect);
    const double minimum = scrollView_->zoomScale();
    scrollView_->setMinimumZoomScale(minimum);
    scrollView_->setMaximumZoomScale(std::max(2.0, 2 * minimum));
    layoutOverlays(frame);
}

double LumoCropView::aspectRatio() const {
    const kit::Size s = scrollView_->frame().size;
    // A zero height gives 0 rather than a division by zero.
    return s.height > 0 ? s.width / s.height : 0;
}

void LumoCropView::setAspectRatio(double ratio) {
    if (!image_ || !zoomingView_ || !(ratio > 0) || !std::isfinite(ratio)) return;
    // The part shown now, trimmed about its middle to the new proportion.
    kit::Rect part = shownPart(scrollView_->frame());
    const kit::Point middle{part.midX(), part.midY()};
    // The shown part is trimmed on its longer side about its middle. For example, a 200 x 100 part
    // with ratio 1 becomes 100 x 100 around the same centre.
    const kit::Size size = part.width() / part.height() > ratio
                               ? kit::Size{part.height() * ratio, part.height()}
                               : kit::Size{part.width(), part.width() / ratio};
    zoomToPhotoRect({middle.x - size.width / 2, middle.y - size.height / 2, size.width, size.height});
}

kit::Rect LumoCropView::cropRect() const {
    if (!image_ || !zoomingView_) return {};
    // k is the number of on-screen points per image point at zoom 1. For example, a photo 1000
    // points wide shown 280 wide gives k = 0.28, so a framed part 28 wide is 100 image points.
    const double k = photoFrameFor(insetRect_).width() / image_->size().width;
    // This also catches NaN, which an image of width zero produces.
    if (!(k > 0)) return {};
    const kit::Rect part = shownPart(scrollView_->frame());
    return {part.x() / k, part.y() / k, part.width() / k, part.height() / k};
}

void LumoCropView::setCropRect(const kit::Rect& rect) {
    if (!image_ || !zoomingView_ || !(rect.width() > 0) || !(rect.height() > 0)) return;
    const double k = photoFrameFor(insetRect_).width() / image_->size().width;
    if (!(k > 0)) return;
    zoomToPhotoRect({rect.x() * k, rect.y() * k, rect.width() * k, rect.height() * k});
}

void LumoCropView::addOutline() {
    cropRectView_->addOutline();
    for (auto& overlay : overlays_) overlay->setHidden(true);
}

kit::View* LumoCropView::hitTest(kit::Point p) {
    kit::View* hit = kit::View::hitTest(p);
    if (!hit || !zoomingView_) return hit;
    // Touches on the photo's own views go through unchanged.
    if (hit == scrollView_.get() || hit->isDescendantOf(scrollView_.get())) return hit;
    // A handle of the frame keeps its touch.
    if (hit->isDescendantOf(cropRectView_.get())) return hit;
    // Over the photo but outside the frame: the scroll view does not clip, so it takes the touch.
    const kit::Point inPhoto = zoomingView_->convertPointFrom(p, this);
    // The photo extends beyond the scroll view's frame, so a touch there would otherwise reach an
    // overlay or this view.
    if (zoomingView_->bounds().contains(inPhoto)) return scrollView_.get();
    return hit;
}

std::shared_ptr<kit::Image> LumoCropView::croppedImage() const {
    if (!image_ || !zoomingView_) return nullptr;
    const double zoom = scrollView_->zoomScale();
    // The frame in the photo's unzoomed coordinates...
    const kit::Rect shown = zoomingView_->convertRectFrom(scrollView_->frame(), this);
    const kit::Rect c{shown.x() / zoom, shown.y() / zoom, shown.width() / zoom, shown.height() / zoom};
    // ...and in its pixels: the unzoomed photo is F0 wide.
    const double k = photoFrameFor(insetRect_).width() / image_->size().width;
    if (!(k > 0)) return nullptr;
    // Converts unzoomed points to bitmap pixels. For example, with an image scale of 2 and k =
    // 0.28, one point is about 7.14 pixels.
    const double toPixels = image_->scale() / k;
    // A rotated photo is cut from a render that includes the rotation, because the stored bitmap
    // is not rotated.
    const bool turned = !imageView_->transform().isIdentity();
    const kit::Bitmap redrawn = turned ? shownPhoto() : kit::Bitmap{};
    const kit::Bitmap& source = turned ? redrawn : image_->bitmap();
    // Edges to the nearest pixel, so the result is the framed part to within half a pixel.
    const int x0 = std::max(0, static_cast<int>(std::lround(c.minX() * toPixels)));
    const int y0 = std::max(0, static_cast<int>(std::lround(c.minY() * toPixels)));
    const int x1 = std::min(source.width, static_cast<int>(std::lround(c.maxX() * toPixels)));
    const int y1 = std::min(source.height, static_cast<int>(std::lround(c.maxY() * toPixels)));
    // A frame that misses the photo entirely gives nullptr.
    if (x1 <= x0 || y1 <= y0) return nullptr;
    kit::Bitmap cropped;
    cropped.width = x1 - x0;
    cropped.height = y1 - y0;
    // There are 4 bytes per pixel. Rows are copied one at a time because the source row stride is
    // source.width * 4, not the crop's width.
    cropped.rgba.resize(static_cast<std::size_t>(cropped.width) * cropped.height * 4);
    for (int row = 0; row < cropped.height; ++row) {
        const auto from =
            source.rgba.begin() + (static_cast<std::ptrdiff_t>(y0 + row) * source.width + x0) * 4;
        std::copy(from, from + cropped.width * 4,
                  cropped.rgba.begin() + static_cast<std::ptrdiff_t>(row) * cropped.width * 4);
    }
    // The result has scale 1, so its size in points equals its size in pixels.
    return kit::Image::fromBitmap(std::move(cropped), 1);
}

kit::Bitmap LumoCropView::shownPhoto() const {
    const kit::Size size = image_->size();
    // The sheet has the image's point size and is rendered at the image's scale, so its pixels
    // line up with the toPixels factor used in croppedImage.
    kit::View sheet(kit::Rect(0, 0, size.width, size.height));
    auto photo = kit::View::make<kit::ImageView>(sheet.bounds());
    photo->setContentMode(kit::ContentMode::ScaleToFill);
    photo->setImage(image_);
    photo->setTransform(imageView_->transform());
    sheet.addSubview(photo);
    return kit::Renderer::renderToBitmap(sheet, image_->scale());
}

void LumoCropView::handleRotation(double radians) {
    if (!imageView_ || !std::isfinite(radians)) return;
    // Each call adds to the existing rotation rather than replacing it; non-finite angles are
    // ignored.
    imageView_->setTransform(imageView_->transform().rotated(radians));
}
