/*
 * Wraps the emoji grid and forwards its three keys to the owner's delegate, which it holds weakly.
 * A chosen emoji and the delete key both arrive as one call, told apart by isDelete.
 */
#include "support/chat/input/DXFaceView.h"

#include <algorithm>

DXFaceView::DXFaceView(kit::Rect frame) : kit::View(frame) {}

std::shared_ptr<DXFaceView> DXFaceView::make(kit::Rect frame) {
    auto view = std::make_shared<DXFaceView>(frame);
    view->facialView_ =
        std::make_shared<FacialView>(kit::Rect{5, 5, frame.width() - 10, frame.height() - 10});
    // The view is already owned by a shared_ptr here, which the weak delegate pointer needs.
    view->facialView_->setDelegate(std::weak_ptr<FacialViewDelegate>(view));
    view->facialView_->loadFacialView(1, {});
    view->addSubview(view->facialView_);
    return view;
}

// This is an exact match against the grid's list, so text holding an emoji among other characters
// is not a face.
bool DXFaceView::stringIsFace(const std::string& text) const {
    const auto& faces = facialView_->faces();
    return std::find(faces.begin(), faces.end(), text) != faces.end();
}

void DXFaceView::selectedFacialView(const std::string& face) {
    if (auto d = delegate_.lock()) d->selectedFacialView(face, false);
}

void DXFaceView::deleteSelected(const std::string& text) {
    if (auto d = delegate_.lock()) d->selectedFacialView(text, true);
}

void DXFaceView::sendFace() {
    if (auto d = delegate_.lock()) d->sendFace();
}
