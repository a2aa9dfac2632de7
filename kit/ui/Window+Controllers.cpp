// The window's side of the screens: the root screen and the key window.
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

// The old root and everything presented over it leave first, with disappearance events only if it
// was on show. The new root's view then fills the window, resizes with it, and sits at index 0.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    auto old = rootViewController_;
    if (old == controller) return;
    if (old) {
        // Everything presented over the old root goes with it.
        old->dropPresentedControllers(false);
        bool onShow = old->isOnShow();
        if (onShow) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded() && old->view()->superview() == this) old->view()->removeFromSuperview();
        if (onShow) old->endAppearanceTransition();
    }
    rootViewController_ = controller;
    if (!controller) return;
    auto rootView = controller->view();
    rootView->setFrame(bounds());
    rootView->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    // Appearance events run only in the key window; a window that is not key gives them to its
    // root later, in makeKeyAndVisible.
    if (isKey_) controller->beginAppearanceTransition(true, false);
    insertSubview(rootView, 0);  // beneath alerts and the HUD
    controller->layoutViewIfNeeded();
    if (isKey_) controller->endAppearanceTransition();
}

std::shared_ptr<ViewController> Window::rootViewController() const {
    return rootViewController_;
}

void Window::makeKeyAndVisible() {
    // Only one window is key, so the previous key window loses its flag.
    if (keyWindow_ && keyWindow_ != this) keyWindow_->isKey_ = false;
    keyWindow_ = this;
    isKey_ = true;
    setHidden(false);
    auto root = rootViewController_;
    // The root appears here only if it is not yet on show, for example because
    // setRootViewController ran before this window was key.
    if (root && !root->isOnShow() && root->isViewLoaded() && root->view()->superview() == this) {
        root->beginAppearanceTransition(true, false);
        root->layoutViewIfNeeded();
        root->endAppearanceTransition();
    }
}

bool Window::isKeyWindow() const {
    // True only for the window that called makeKeyAndVisible most recently.
    return isKey_ && keyWindow_ == this;
}

Window* Window::keyWindow() {
    return keyWindow_;
}

}  // namespace kit
